// A RunControl wired to stand-ins, with its list files in a fresh folder.
#pragma once

#include "runs/run_control.h"
#include "support/fake_browser.h"
#include "support/fake_desktop.h"
#include "support/fake_loop.h"
#include "support/fake_view.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quillet::testing {

class RunFixture : public ::testing::Test {
protected:
    RunFixture() {
        std::filesystem::create_directories(program_dir() / "result");
        // A multi-site run's lanes: the main browser first, then browsers
        // of their own on the same stand-in web, sharing a network side
        // unless the run goes through proxies.
        view.make_lane = [this](std::size_t k, bool proxied) -> Browser* {
            if (k == 0)
                return &browser;
            lanes.push_back(std::make_unique<FakeBrowser>(loop, browser.web_));
            lanes.back()->shared_network = !proxied;
            return lanes.back().get();
        };
    }

    // Every request of the main browser and the lanes.
    std::vector<FakeBrowser::Request> all_requests() const {
        auto all = browser.requests;
        for (const auto& lane : lanes)
            all.insert(all.end(), lane->requests.begin(), lane->requests.end());
        return all;
    }

    std::filesystem::path program_dir() const { return dir.path() / "prog"; }
    std::filesystem::path result(const std::string& name) const {
        return program_dir() / "result" / name;
    }
    void write_list(const std::string& name, const std::string& bytes) { dir.write(name, bytes); }

    // The multi-domain window's field and lane count, as its start takes
    // them.
    static MultiSiteOrder MultiSiteOrderOf(const std::u16string& domain_field,
                                           std::size_t lanes = 1) {
        StringList domains;
        domains.SetText(domain_field);
        return {domains.lines(), lanes};
    }

    // A user's action: an event handled by the loop, its error shown in a box.
    template <typename Handler> void act(Handler handler) {
        loop.post(0, handler);
        loop.run_for(0);
    }

    TempDir dir;
    FakeLoop loop;
    FakeScheduler scheduler{loop};
    FakeBrowser browser{loop};
    FakeView view;
    FakeDesktop desktop;
    CodePage code_page{"UTF-8"};
    RunTimer Timer1{scheduler, [this] { control.Tick(); }};
    std::vector<std::unique_ptr<FakeBrowser>> lanes; // made by a run with lanes
    // The run state the window keeps.
    StringList ServiceList;
    std::int32_t ServiceIndex = 0;
    RunControl control{view,
                       {view, view, view},
                       browser,
                       loop,
                       Timer1,
                       desktop,
                       {ServiceList, ServiceIndex},
                       Places{program_dir(), dir.path()},
                       code_page};
    // The main browser's load end, bound as the window binds it.
    Connection shown_page = browser.OnLoadEnd.Connect(
        [this](LoadId, const PageEnd& end) { control.ShowLoadedPage(end); });
};

} // namespace quillet::testing

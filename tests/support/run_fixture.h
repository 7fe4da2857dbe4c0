// A RunControl wired to stand-ins, with its list files in a fresh folder.
#pragma once

#include "runs/run_control.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quillet::testing {

class RunFixture : public ::testing::Test {
protected:
    RunFixture() {
        std::filesystem::create_directories(program_dir() / "result");
        browser.on_end = [this](LoadId id, const PageEnd& end) { control.PageLoaded(0, id, end); };
        browser.on_error = [this](LoadId id, const std::u16string& reason, bool cancelled) {
            control.PageFailed(0, id, reason, cancelled);
        };
        browser.on_note = [this](LoadId id, const std::u16string& note) {
            control.PageNote(0, id, note);
        };
        // A multi-site run's lanes: the main browser first, then browsers
        // of their own on the same stand-in web.
        view.make_lane = [this](std::size_t k) -> Browser* {
            if (k == 0)
                return &browser;
            auto lane = std::make_unique<FakeBrowser>(loop, browser.web_);
            lane->on_end = [this, k](LoadId id, const PageEnd& end) {
                control.PageLoaded(k, id, end);
            };
            lane->on_error = [this, k](LoadId id, const std::u16string& reason, bool cancelled) {
                control.PageFailed(k, id, reason, cancelled);
            };
            lanes.push_back(std::move(lane));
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
    RunControl control{view,     browser, loop, Timer1, desktop, Places{program_dir(), dir.path()},
                       code_page};
};

} // namespace quillet::testing

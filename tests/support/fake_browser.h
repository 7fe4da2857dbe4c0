// The browser, stood in for: a web of pages by address that end, fail or
// act when told, on the fake loop.
#pragma once

#include "base/error.h"
#include "base/utf.h"
#include "browser/browser.h"
#include "support/fake_loop.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// What the stand-in web serves, by URL: shared by the lanes of a run, so
// that a page that answers differently the second time does so whichever
// lane asks.
struct FakeWeb {
    std::optional<std::uint64_t> load_time = 100; // nullopt: never finishes
    std::map<std::u16string, int> statuses;       // 200 otherwise
    // The statuses of its first loads, one each; `statuses` after.
    std::map<std::u16string, std::vector<int>> first_statuses;
    std::map<std::u16string, int> retry_afters;         // none otherwise
    std::map<std::u16string, PageShows> shows;          // where it is asked
    std::map<std::u16string, PageSignals> signals;      // what its reading finds
    std::map<std::u16string, std::u16string> failures;  // the reason
    std::map<std::u16string, std::uint64_t> load_times; // load_time otherwise
    // What the page does half way through its load.
    std::map<std::u16string, std::vector<std::u16string>> notes;
    // How a page looks once drawn; none where it is not given. The look is
    // told this long after the page's end.
    std::map<std::u16string, PageLook> looks;
    std::uint64_t look_delay = 0;
    // Pages that share one machine: each takes this long times the number
    // of pages loading when it was asked for (itself included).
    std::optional<std::uint64_t> load_time_alone;
    int loading = 0;
    // How the proxies behave, by "host:port"; one not here carries every
    // request as it is.
    struct ProxyBehaviour {
        std::optional<ProxyFault> fault; // fails every request for itself, soon
        bool black_hole = false;         // its requests never end
        int own_page = 0;                // answers every request with its own page of this status
    };
    std::map<std::string, ProxyBehaviour> proxies;
};

// Loads finish after `load_time` ms unless told otherwise; every request is
// recorded with the loop's time.
class FakeBrowser : public Browser {
public:
    struct Request {
        std::u16string url;
        std::uint64_t at;
        LoadId id;
        PageQuestion question;
        std::string proxy; // its "host:port"; "" for none
    };

    explicit FakeBrowser(FakeLoop& loop, std::shared_ptr<FakeWeb> web = std::make_shared<FakeWeb>())
        : web_(std::move(web)), loop_(loop) {}

    std::shared_ptr<FakeWeb> web_;
    std::optional<std::uint64_t>& load_time = web_->load_time;
    std::map<std::u16string, int>& statuses = web_->statuses;
    std::map<std::u16string, std::vector<int>>& first_statuses = web_->first_statuses;
    std::map<std::u16string, int>& retry_afters = web_->retry_afters;
    std::map<std::u16string, PageShows>& shows = web_->shows;
    std::map<std::u16string, std::u16string>& failures = web_->failures;
    std::map<std::u16string, std::uint64_t>& load_times = web_->load_times;
    std::map<std::u16string, std::vector<std::u16string>>& notes = web_->notes;
    bool fail_requests = false;
    // A browser on the shared network side, as a lane opened without
    // proxies is: a proxy of its own would be every such browser's.
    bool shared_network = false;
    std::vector<std::string> proxies_told; // each change of proxy, "" for none
    int stops = 0;
    int give_ups = 0;

    using Browser::Load;
    LoadId Load(const std::u16string& url, const PageQuestion& question) override {
        if (fail_requests)
            throw Error("request refused");
        cancel_current(); // as the engine does with the load in progress
        const LoadId id = ++last_id_;
        requests.push_back({url, loop_.elapsed(), id, question, proxy_ ? proxy_->Name() : ""});
        if (proxy_ && ByProxy(id, url, question.look))
            return id;
        PageEnd end{url, 200, PageShows::NotAsked, -1};
        if (auto& first = first_statuses[url]; !first.empty()) {
            end.status = first.front();
            first.erase(first.begin());
        } else if (statuses.count(url)) {
            end.status = statuses[url];
        }
        if (retry_afters.count(url))
            end.retry_after = retry_afters[url];
        if (!question.any_of.empty() && shows.count(url))
            end.shows = shows[url];
        if (!question.any_of.empty())
            end.signals = web_->signals.count(url) ? web_->signals[url] : PageSignals{};
        auto time = load_times.count(url) ? std::optional(load_times[url]) : load_time;
        if (web_->load_time_alone) {
            time = *web_->load_time_alone * static_cast<std::uint64_t>(++web_->loading);
            loading_ = true;
        }
        if (notes.count(url))
            loop_.post(time ? *time / 2 : 10, [this, id, url] {
                for (const auto& note : notes[url])
                    OnPageNote.Emit(id, note);
            });
        if (time)
            pending_ = loop_.post(
                *time, [this, id, url, end, picture = question.picture, look = question.look] {
                    pending_ = -1;
                    current_ = 0;
                    LoadOver();
                    if (failures.count(url)) {
                        OnLoadError.Emit(id, failures[url], false);
                        return;
                    }
                    // The engine's picture is on its way before the end is told.
                    if (!picture.empty()) {
                        std::filesystem::create_directories(
                            std::filesystem::path(picture).parent_path());
                        std::ofstream(picture) << "picture of " << to_utf8(url);
                    }
                    OnLoadEnd.Emit(id, end);
                    // The view draws the page after its end.
                    if (look)
                        TellLook(id, url);
                });
        current_ = id;
        return id;
    }

    void SetProxy(const std::optional<Proxy>& proxy) override {
        if (proxy && shared_network)
            throw Error("a browser on the shared network side goes through no proxy");
        if (proxy == proxy_ && set_proxy_)
            return;
        proxy_ = proxy;
        set_proxy_ = true;
        proxies_told.push_back(proxy ? proxy->Name() : "");
    }

    void Stop() override {
        ++stops;
        cancel_current();
    }

    void GiveUp() override {
        ++give_ups;
        cancel_current();
    }

    std::vector<std::uint64_t> times() const {
        std::vector<std::uint64_t> out;
        for (const auto& r : requests)
            out.push_back(r.at);
        return out;
    }

    std::vector<std::u16string> urls() const {
        std::vector<std::u16string> out;
        for (const auto& r : requests)
            out.push_back(r.url);
        return out;
    }

    std::vector<Request> requests;

private:
    // The proxy's own doing with the request, if it does anything.
    bool ByProxy(LoadId id, const std::u16string& url, bool look) {
        const auto it = web_->proxies.find(proxy_->Name());
        if (it == web_->proxies.end())
            return false;
        const auto& proxy = it->second;
        if (!proxy.fault && !proxy.black_hole && proxy.own_page == 0)
            return false;
        current_ = id;
        if (proxy.black_hole)
            return true;
        pending_ = loop_.post(10, [this, id, url, proxy, look] {
            pending_ = -1;
            current_ = 0;
            if (proxy.fault) {
                OnProxyFault.Emit(id, *proxy.fault);
                OnLoadError.Emit(id, u"proxy failed", false);
                return;
            }
            OnLoadEnd.Emit(id, PageEnd{url, proxy.own_page, PageShows::NotAsked, -1});
            if (look)
                OnPageLook.Emit(id, std::nullopt);
        });
        return true;
    }
    void TellLook(LoadId id, const std::u16string& url) {
        const auto it = web_->looks.find(url);
        const auto look =
            it == web_->looks.end() ? std::optional<PageLook>() : std::optional(it->second);
        if (web_->look_delay == 0)
            return OnPageLook.Emit(id, look);
        loop_.post(web_->look_delay, [this, id, look] { OnPageLook.Emit(id, look); });
    }
    void LoadOver() {
        if (loading_)
            --web_->loading;
        loading_ = false;
    }
    // The load in progress fails as cancelled, from the loop.
    void cancel_current() {
        if (pending_ >= 0)
            loop_.cancel(pending_);
        pending_ = -1;
        LoadOver();
        if (current_ == 0)
            return;
        const LoadId id = current_;
        current_ = 0;
        loop_.post(0, [this, id] { OnLoadError.Emit(id, u"cancelled", true); });
    }

    FakeLoop& loop_;
    std::optional<Proxy> proxy_;
    bool set_proxy_ = false;
    LoadId last_id_ = 0;
    LoadId current_ = 0;   // the load in progress
    int pending_ = -1;     // its end on the loop
    bool loading_ = false; // counted in the web's pages loading
};

} // namespace quillet::testing

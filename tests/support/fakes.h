// Stand-ins for time, the event loop, the browser, the window and the desktop,
// so that the runs can be driven step by step and observed.
#pragma once

#include "base/error.h"
#include "base/utf.h"
#include "browser/browser.h"
#include "runs/ports.h"
#include "runs/run_inputs.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// A virtual clock and a queue of timed events. Handlers run by it that throw
// are recorded as the error box would show them.
class FakeLoop : public EventLoop {
public:
    explicit FakeLoop(std::uint32_t start_tick = 0) : now_(start_tick) {}

    std::uint32_t tick() override { return now_; }
    std::uint64_t elapsed() const { return elapsed_; }

    void dispatch_pending() override {
        ++dispatches;
        while (run_one_due()) {
        }
    }

    void wait(std::uint32_t milliseconds) override {
        const std::uint64_t until = elapsed_ + milliseconds;
        const auto next = next_due();
        advance_to(next && *next < until ? *next : until);
        run_one_due();
    }

    bool terminating() override { return terminating_; }
    void set_terminating() { terminating_ = true; }

    // Runs `handler` `after` milliseconds from now, from the loop.
    int post(std::uint64_t after, std::function<void()> handler) {
        events_.emplace(std::make_pair(elapsed_ + after, next_serial_), std::move(handler));
        return next_serial_++;
    }
    void cancel(int serial) {
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if (it->first.second == serial) {
                events_.erase(it);
                return;
            }
    }

    // The main loop: dispatches events as their time comes, until `ms` from now.
    void run_for(std::uint64_t ms) {
        const std::uint64_t until = elapsed_ + ms;
        for (;;) {
            const auto next = next_due();
            if (!next || *next > until)
                break;
            advance_to(*next);
            run_one_due();
        }
        advance_to(until);
    }

    int dispatches = 0;
    std::vector<std::string> error_boxes;

private:
    std::optional<std::uint64_t> next_due() const {
        if (events_.empty())
            return std::nullopt;
        return events_.begin()->first.first;
    }
    void advance_to(std::uint64_t at) {
        if (at > elapsed_) {
            now_ += static_cast<std::uint32_t>(at - elapsed_);
            elapsed_ = at;
        }
    }
    bool run_one_due() {
        if (events_.empty() || events_.begin()->first.first > elapsed_)
            return false;
        auto handler = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        try {
            handler();
        } catch (const std::exception& e) {
            error_boxes.push_back(error_box_text(e.what()));
        }
        return true;
    }

    std::uint32_t now_;
    std::uint64_t elapsed_ = 0;
    bool terminating_ = false;
    int next_serial_ = 0;
    std::map<std::pair<std::uint64_t, int>, std::function<void()>> events_;
};

// A periodic source on the fake loop with the rhythm of the real one: it
// does not fire while its own callback runs, and its next call is at the
// next whole multiple of the period from the start.
class FakeScheduler : public TimerScheduler {
public:
    explicit FakeScheduler(FakeLoop& loop) : loop_(loop) {}
    ~FakeScheduler() override { stop(); }

    void start(std::uint32_t period, std::function<void()> tick) override {
        stop();
        period_ = period;
        tick_ = std::move(tick);
        ++starts;
        origin_ = loop_.elapsed();
        schedule(++generation_);
    }
    void stop() override {
        ++generation_;
        if (pending_ >= 0)
            loop_.cancel(pending_);
        pending_ = -1;
    }
    int starts = 0;

private:
    void schedule(int generation) {
        const std::uint64_t next = ((loop_.elapsed() - origin_) / period_ + 1) * period_;
        pending_ = loop_.post(origin_ + next - loop_.elapsed(), [this, generation] {
            pending_ = -1;
            auto tick = tick_;
            tick();
            if (generation == generation_)
                schedule(generation);
        });
    }

    FakeLoop& loop_;
    std::uint32_t period_ = 0;
    std::uint64_t origin_ = 0;
    std::function<void()> tick_;
    int generation_ = 0;
    int pending_ = -1;
};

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
    std::map<std::u16string, std::u16string> failures;  // the reason
    std::map<std::u16string, std::uint64_t> load_times; // load_time otherwise
    // What the page does half way through its load.
    std::map<std::u16string, std::vector<std::u16string>> notes;
    // Pages that share one machine: each takes this long times the number
    // of pages loading when it was asked for (itself included).
    std::optional<std::uint64_t> load_time_alone;
    int loading = 0;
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
    int stops = 0;
    int give_ups = 0;

    using Browser::Load;
    LoadId Load(const std::u16string& url, const PageQuestion& question) override {
        if (fail_requests)
            throw Error("request refused");
        cancel_current(); // as the engine does with the load in progress
        const LoadId id = ++last_id_;
        requests.push_back({url, loop_.elapsed(), id, question});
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
            pending_ = loop_.post(*time, [this, id, url, end, picture = question.picture] {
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
            });
        current_ = id;
        return id;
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
    LoadId last_id_ = 0;
    LoadId current_ = 0;   // the load in progress
    int pending_ = -1;     // its end on the loop
    bool loading_ = false; // counted in the web's pages loading
};

class FakeView : public SiteInputs, public Dialogs, public RunDisplay, public LaneHost {
public:
    std::u16string Edit1 = u"site.ru";
    std::u16string Edit2 = u"20";
    std::u16string Edit3;
    std::u16string Edit4;
    std::u16string Label2;
    bool CheckBox1 = false;
    std::optional<bool> manual_controls; // last show_mode_controls
    LinkListSwitches switches;
    bool single_active = false;
    bool multi_active = false;
    std::vector<std::u16string> messages;
    std::function<void()> during_message; // runs while the "box" is open

    std::u16string domain() override { return Edit1; }
    std::u16string pause_text() override { return Edit2; }
    void show_pause(const std::u16string& text) override { Edit2 = text; }
    void show_template(const std::u16string& text) override { Edit3 = text; }
    void show_loaded_address(const std::u16string& url) override { Edit4 = url; }
    void show_remaining(const std::u16string& text) override { Label2 = text; }
    bool manual_mode() override { return CheckBox1; }
    void show_mode_controls(bool manual) override { manual_controls = manual; }
    LinkListSwitches link_list_switches() override { return switches; }
    void show_run_activity(bool single_run, bool multi_run) override {
        single_active = single_run;
        multi_active = multi_run;
    }
    void message_box(const std::u16string& text) override {
        messages.push_back(text);
        if (during_message)
            during_message();
    }
    void announce_run_end(const std::u16string& text) override { announcements.push_back(text); }
    bool question(const std::u16string& text) override {
        questions.push_back(text);
        return answer;
    }
    void show_interrupted_run(const std::u16string& text) override { interrupted = text; }
    std::vector<std::u16string> questions;
    bool answer = true;         // to every question
    std::u16string interrupted; // what the multi-domain window offers to continue
    void show_progress(const std::u16string& text, double fraction) override {
        progress = text;
        progress_fraction = fraction;
        if (on_progress)
            on_progress(text);
    }
    std::function<void(const std::u16string&)> on_progress; // every line shown
    void offer_report(const std::filesystem::path& page) override { offered_report = page; }
    std::filesystem::path offered_report; // the report beside the summary
    void allow_stop(bool allowed) override { stop_allowed = allowed; }
    std::vector<Browser*> open_lanes(std::size_t count) override {
        std::vector<Browser*> browsers;
        if (make_lane)
            for (std::size_t k = 0; k < count; ++k)
                browsers.push_back(make_lane(k));
        lanes_opened.push_back(count);
        return browsers;
    }
    void close_lanes() override { ++lanes_closed; }
    void show_lane_address(std::size_t lane, const std::u16string& address) override {
        lane_addresses[lane] = address;
    }
    std::function<Browser*(std::size_t)> make_lane; // the browser of lane k
    std::vector<std::size_t> lanes_opened;
    int lanes_closed = 0;
    std::map<std::size_t, std::u16string> lane_addresses;
    std::vector<std::u16string> announcements;
    std::u16string progress;
    double progress_fraction = 0;
    bool stop_allowed = false;
};

class FakeDesktop : public Desktop {
public:
    std::vector<std::string> events;
    void open_uri(const std::string& uri) override { events.push_back("open " + uri); }
    void play_sound(const std::filesystem::path& file) override {
        events.push_back("play " + file.filename().string());
    }
    void stop_sound() override { events.push_back("stop"); }
    void notify(const std::string& text) override { notifications.push_back(text); }
    std::vector<std::string> notifications;
};

} // namespace quillet::testing

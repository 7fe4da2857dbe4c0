// The window, stood in for: its fields as plain values, and what the runs
// show and ask, recorded.
#pragma once

#include "browser/browser.h"
#include "runs/ports.h"
#include "runs/run_inputs.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// Plays every window-side role of a run in one object: the run reads its inputs from plain fields
// a test sets beforehand, and what it shows lands in other fields the test checks afterwards. Some
// calls overwrite the last value, while others append to a list and so keep the order. Three
// optional callbacks let a test act in the middle of a call: during_message, on_progress and
// make_lane.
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
    // Writes the field that pause_text reads, so a pause shown here is the one the next reading
    // returns.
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
        // Called after the text is recorded and before message_box returns, so a test can act
        // while the caller is still held up by the box.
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
        // The fields are already updated here, so the callback can read progress_fraction for the
        // line it is given.
        if (on_progress)
            on_progress(text);
    }
    std::function<void(const std::u16string&)> on_progress; // every line shown
    void offer_report(const std::filesystem::path& page) override { offered_report = page; }
    std::filesystem::path offered_report; // the report beside the summary
    void allow_stop(bool allowed) override { stop_allowed = allowed; }
    std::vector<Browser*> open_lanes(std::size_t count, bool proxied) override {
        std::vector<Browser*> browsers;
        // Without make_lane the list comes back empty whatever the count, but the opening is still
        // recorded. With it, a count of 3 asks for lanes 0, 1 and 2 in that order. The view only
        // passes the pointers on and never deletes a browser.
        if (make_lane)
            for (std::size_t k = 0; k < count; ++k)
                browsers.push_back(make_lane(k, proxied));
        lanes_opened.push_back(count);
        lanes_proxied.push_back(proxied);
        return browsers;
    }
    // Just counts the call; the browsers and lane_addresses are left as they were.
    void close_lanes() override { ++lanes_closed; }
    void show_lane_address(std::size_t lane, const std::u16string& address) override {
        // Keeps the latest address of each lane, not the earlier ones.
        lane_addresses[lane] = address;
    }
    // The browser of lane k, on a network side of its own where proxied.
    std::function<Browser*(std::size_t, bool proxied)> make_lane;
    // Grows together with lanes_proxied, so the same index in both describes one opening.
    std::vector<std::size_t> lanes_opened;
    std::vector<bool> lanes_proxied; // as each opening asked
    int lanes_closed = 0;
    std::map<std::size_t, std::u16string> lane_addresses;
    std::vector<std::u16string> announcements;
    std::u16string progress;
    double progress_fraction = 0;
    bool stop_allowed = false;
};

} // namespace quillet::testing

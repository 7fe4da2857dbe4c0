// What the runs need of the world around them: the event loop and its clock,
// a timer, the main window's controls and the desktop. The GTK program
// provides them; tests stand in for them.
#pragma once

#include "browser/browser.h"
#include "engine/event_loop.h"
#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillet {

// The three link-list switches of the main window.
struct LinkListSwitches {
    bool bb_codes = true; // CheckBox2
    bool anchors = true;  // CheckBox3
    bool plain = true;    // Chebox4
};

// The fields a run reads: what to visit, and how.
class RunFields {
public:
    virtual ~RunFields() = default;
    virtual std::u16string domain() = 0;     // Edit1
    virtual std::u16string pause_text() = 0; // Edit2
    // A continued run puts its pause back into Edit2.
    virtual void show_pause(const std::u16string& text) = 0;
    virtual bool manual_mode() = 0; // CheckBox1
    virtual LinkListSwitches link_list_switches() = 0;
};

// What waits for the user's word.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The program's own message box: modal, one OK button, no icon.
    virtual void message_box(const std::u16string& text) = 0;
    // A question with "yes" and "no"; true for yes.
    virtual bool question(const std::u16string& text) = 0;
};

// What the runs show as they go. A view without the window's controls (the
// run from the command line) leaves out what it has no place for.
class RunDisplay {
public:
    virtual ~RunDisplay() = default;
    virtual void show_template(const std::u16string&) {}       // Edit3
    virtual void show_loaded_address(const std::u16string&) {} // Edit4
    virtual void show_remaining(const std::u16string&) {}      // Label2
    virtual void show_mode_controls(bool) {}                   // Edit2, Button1, Button4 / Button5
    // Which buttons may start a run, given what runs now.
    virtual void show_run_activity(bool, bool) {}
    // An interrupted multi-site run that can be continued: what it is, or
    // "" when there is none (any more).
    virtual void show_interrupted_run(const std::u16string&) {}
    // The progress line: what the run does and how far it is (0 to 1).
    virtual void show_progress(const std::u16string& text, double fraction) = 0;
    // "Стоп" can be pressed.
    virtual void allow_stop(bool) {}
    // The address a lane's view shows, beside it.
    virtual void show_lane_address(std::size_t, const std::u16string&) {}
    // A multi-site run has ended: told to a user who is looking elsewhere.
    virtual void announce_run_end(const std::u16string&) {}
    // A visit of a multi-site run ended, for `domain`.
    virtual void visit_ended(const Visit&, const std::u16string&) {}
    // The report page of the run that has ended, offered beside its
    // summary; "" when a new run begins.
    virtual void offer_report(const std::filesystem::path&) {}
};

// The browsers of a multi-site run's lanes.
class LaneHost {
public:
    virtual ~LaneHost() = default;
    // `count` browsers side by side, the main one first; each one's load
    // events go to RunControl::PageLoaded and PageFailed with its number.
    // Closing releases all but the main one.
    virtual std::vector<Browser*> open_lanes(std::size_t count) = 0;
    virtual void close_lanes() = 0;
};

// The main window: all of the above.
class MainView : public RunFields, public Dialogs, public RunDisplay, public LaneHost {};

// The parts of a view the runs talk to.
struct RunViews {
    RunViews(RunFields& f, Dialogs& d, RunDisplay& s, LaneHost& l)
        : fields(f), dialogs(d), display(s), lanes(l) {}
    RunViews(MainView& view) : RunViews(view, view, view, view) {}
    RunFields& fields;
    Dialogs& dialogs;
    RunDisplay& display;
    LaneHost& lanes;
};

// The desktop shell and the sound device.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a URI with the desktop's default handler; failures are the
    // desktop's to show.
    virtual void open_uri(const std::string& uri) = 0;
    // Starts playing a sound file and returns at once; no file or no device
    // is no error.
    virtual void play_sound(const std::filesystem::path& file) = 0;
    virtual void stop_sound() = 0;
    // A desktop notification, shown by the desktop's notification service.
    virtual void notify(const std::string& text) = 0;
};

} // namespace quillet

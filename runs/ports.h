// What the runs need of the world around them beyond their inputs: a word
// with the user, a place to show how they go, browsers for their lanes and
// the desktop. The window and the command line provide them; tests stand in
// for them.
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
    // The template being visited, as the list holds it.
    virtual void show_template(const std::u16string&) {}
    // The address of the page last loaded.
    virtual void show_loaded_address(const std::u16string&) {}
    // How many services the manual run has left.
    virtual void show_remaining(const std::u16string&) {}
    // The controls of the manual mode (true) or of the automatic one.
    virtual void show_mode_controls(bool) {}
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
    // `count` browsers side by side, the main one first; the run's lanes
    // hear their events. Closing releases all but the main one. Lanes that
    // go through proxies (`proxied`) each have a network side of their own,
    // at the cost of a network process each: a proxy set on a shared one
    // would be every lane's. Others share one, as without proxies.
    virtual std::vector<Browser*> open_lanes(std::size_t count, bool proxied) = 0;
    virtual void close_lanes() = 0;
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

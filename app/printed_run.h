// A multi-site run from the command line, as it reads its options and
// tells how it goes: no window on screen, its progress and visits on
// standard output, its messages on standard error.
#pragma once

#include "app/command_line.h"
#include "lists/code_page.h"
#include "runs/ports.h"
#include "runs/run_inputs.h"

#include <string>

namespace quillet {

// "quillet: <text>" on standard error.
void Complain(const std::string& text);

// The command line's pause (a continued run puts its own back), every link
// list, and never the manual list.
class OptionInputs : public RunInputs {
public:
    explicit OptionInputs(const std::u16string& pause) : pause_(pause) {}
    std::u16string pause_text() override { return pause_; }
    void show_pause(const std::u16string& text) override { pause_ = text; }
    bool manual_mode() override { return false; }
    LinkListSwitches link_list_switches() override { return {}; }

private:
    std::u16string pause_;
};

// What a run shows, printed: one progress line kept up to date on a
// terminal, else a line per visit, or a JSON object per visit with --json.
// Messages go to standard error, and no question is answered yes: nobody
// sits at the machine.
class PrintedDisplay : public RunDisplay, public Dialogs {
public:
    PrintedDisplay(const CommandLine& line, const CodePage& code_page);

    // Only while the run goes is its progress printed.
    void set_running(bool running) { running_ = running; }
    // The run has ended: the progress line gives way to what follows, and
    // its summary is printed, the JSON way with --json.
    void Conclude(const VisitCounts& counts, bool stopped);
    // The interrupted run, as the window would tell it.
    const std::u16string& interrupted() const { return interrupted_; }

    void show_progress(const std::u16string& text, double fraction) override;
    void visit_ended(const Visit& visit, const std::u16string& domain) override;
    void show_interrupted_run(const std::u16string& text) override { interrupted_ = text; }
    void message_box(const std::u16string& text) override;
    bool question(const std::u16string&) override { return false; }

private:
    void Print(const std::string& line);

    const bool json_;
    const bool terminal_;
    const CodePage& code_page_;
    bool running_ = false;
    bool progress_shown_ = false;
    std::u16string summary_;
    std::u16string interrupted_;
};

} // namespace quillet

// The main window's commands and runs, without the toolkit: the single-site
// run (automatic and manual), the multi-site run, the Save command and the
// browser's load events. The window forwards its handlers here.
#pragma once

#include "browser/browser.h"
#include "lists/code_page.h"
#include "lists/link_lists.h"
#include "runs/ports.h"
#include "runs/run_state.h"
#include "runs/run_timer.h"

#include <filesystem>
#include <string>

namespace quillet {

// Where the program's files are.
struct Places {
    std::filesystem::path program_dir; // the executable's folder
    std::filesystem::path work_dir;    // good.txt, bad.txt and Sound.wav
};

class RunControl {
public:
    RunControl(MainView& view, Browser& browser, EventLoop& loop, TimerScheduler& scheduler,
               Desktop& desktop, Places places, const CodePage& code_page);

    const Places& places() const { return places_; }
    RunState& state() { return state_; }
    const RunState& state() const { return state_; }
    RunTimer& Timer1() { return timer_; }

    // Start-up: good.txt into ServiceList.
    void LoadServiceList();

    // The single-site run.
    void Button1Click(); // "Запустить"
    void TimerStart();   // tick of Timer1
    void CheckClick();   // "Ручной прогон" changed
    void Button5Click(); // "Следующий"

    // The Save command ("Сохранить").
    void Button3Click();

    // The multi-site run: the domain field's lines replace DomainList, then
    // Timer2Timer runs them all.
    bool can_start_multi_run() const { return !multi_running_ && !single_run_active(); }
    void SetDomains(const std::u16string& domain_field);
    void Timer2Timer();

    // The browser's events.
    void Chromium1LoadEnd(LoadId id, const std::u16string& main_frame_url);
    void Chromium1LoadError(LoadId id);

    bool single_run_active() const { return timer_.enabled(); }
    bool multi_run_active() const { return multi_running_; }

    // Folder URIs the commands hand to the desktop.
    std::string result_folder_uri() const;

private:
    void AutomaticStep(const std::u16string& domain);
    void ManualStep(const std::u16string& domain);
    // Any ServiceIndex outside the list means the list is exhausted.
    bool ServiceListExhausted() const;
    void FinishSingleRun();
    void WriteLinkLists(const StringList& templates, const std::u16string& domain);
    void LoadList(StringList& list, const char* name);
    void ShowRunActivity();

    MainView& view_;
    Browser& browser_;
    EventLoop& loop_;
    Desktop& desktop_;
    Places places_;
    const CodePage& code_page_;
    RunState state_;
    RunTimer timer_;
    LoadTracker loads_;
    bool step_running_ = false;
    bool multi_running_ = false;
};

} // namespace quillet

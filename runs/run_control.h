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
#include "runs/visits.h"

#include "lists/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// How long a run waits at most for a page that never finishes, where the
// pause is shorter.
inline constexpr std::int32_t kLongestPageWait = 30'000;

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

    // "Стоп" (and Escape): ends the automatic single-site run or the
    // visiting phase of the multi-site run at once, the page being loaded
    // included. The single-site run goes on from the next service when
    // started again; the multi-site run writes its lists as usual.
    void StopClick();
    bool can_stop() const;

    // The multi-site run: the domain field's lines replace DomainList, then
    // Timer2Timer runs them all.
    bool can_start_multi_run() const { return !multi_running_ && !single_run_active(); }
    void SetDomains(const std::u16string& domain_field);
    // How many browsers visit at the same time (1 to 8); 1 is one browser,
    // one request at a time.
    void SetLanes(std::size_t lanes) { lane_count_ = lanes < 1 ? 1 : lanes > 8 ? 8 : lanes; }
    void Timer2Timer();
    // Load events of the lanes' browsers (the main browser's come through
    // Chromium1LoadEnd and Chromium1LoadError).
    void LaneLoadEnd(std::size_t lane, LoadId id, const std::u16string& url, int http_status);
    void LaneLoadError(std::size_t lane, LoadId id, const std::u16string& reason, bool cancelled);

    // The browser's events.
    void Chromium1LoadEnd(LoadId id, const std::u16string& main_frame_url, int http_status = 0);
    void Chromium1LoadError(LoadId id, const std::u16string& reason = {}, bool cancelled = false);

    // What became of the single-site run's visits so far.
    const VisitLog& single_visits() const { return single_log_; }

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
    void StartSingleRunLog(const std::u16string& domain);
    void WriteLinkLists(const StringList& templates, const std::u16string& domain);
    void LoadList(StringList& list, const char* name);
    void ShowRunActivity();
    // Asks for a service's page and notes the visit in `log`; 0 when the
    // browser refused.
    LoadId Visit(VisitLog& log, const std::u16string& service_template,
                 const std::u16string& address);
    // Waits for the visit's page (at most `longest` ms, and no longer than a
    // Stop); what has no outcome by then gave up, or was stopped.
    void WaitForPage(VisitLog& log, LoadId load, std::int32_t longest);
    // The single-site run's visits so far: their report, and the summary in
    // the progress line.
    void EndSingleRunPart(std::u16string_view lead);
    void ShowProgress();
    // A loaded page's time, for the estimate of the time left.
    void NotePageTime(const quillet::Visit& visit);
    // The multi-site run's visits with several lanes.
    void VisitWithLanes(VisitCounts& total, std::optional<Error>& report_error);
    // ... and with the one browser, one request at a time.
    void VisitOneByOne(VisitCounts& total, std::optional<Error>& report_error);
    void ShowSummary(std::u16string_view lead, const VisitCounts& counts);

    MainView& view_;
    Browser& browser_;
    EventLoop& loop_;
    Desktop& desktop_;
    Places places_;
    const CodePage& code_page_;
    RunState state_;
    RunTimer timer_;
    // A lane of the multi-site run: its browser and the visit it is on.
    struct Lane {
        Browser* browser = nullptr;
        VisitLog log;
        bool busy = false;    // on a pair
        bool resting = false; // its page is done; the rest of the pause runs
        std::size_t domain = 0, service = 0;
        LoadId load = 0;
        std::uint32_t asked_at = 0;
        std::int32_t pause = 0;
    };
    std::vector<Lane> lanes_;
    std::size_t lane_count_ = 1;
    std::size_t lane_visits_done_ = 0;

    VisitLog single_log_;
    VisitLog* active_log_ = nullptr; // the log the browser's events go to
    bool step_running_ = false;
    bool multi_running_ = false;
    bool multi_visiting_ = false;
    bool stop_requested_ = false;
    // For the time left: the pages' load times seen in this run.
    double page_seconds_ = 0;
    std::size_t pages_ = 0;
    // Where the multi-site run is, for the progress line.
    std::size_t multi_domain_ = 0;
    std::size_t multi_domains_ = 0;
};

} // namespace quillet

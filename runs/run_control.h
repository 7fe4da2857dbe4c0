// The main window's commands, without the toolkit: which run drives the
// browser, Stop, the mode switch and Save. The window's handlers forward
// here; the runs themselves are SingleSiteRun and MultiSiteRun.
#pragma once

#include "browser/browser.h"
#include "engine/run_timer.h"
#include "lists/code_page.h"
#include "runs/multi_site_run.h"
#include "runs/ports.h"
#include "runs/run_context.h"
#include "runs/run_state.h"
#include "runs/single_site_run.h"
#include "store/run_journal.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

class RunControl {
public:
    // `timer` is the single-site run's Timer1, whose ticks the window
    // forwards to Tick().
    RunControl(RunViews views, Browser& browser, EventLoop& loop, RunTimer& timer, Desktop& desktop,
               Places places, const CodePage& code_page, RunLimits limits = {})
        : RunControl(views, browser, loop, &timer, desktop, std::move(places), code_page, limits) {}
    // Multi-site runs only: the run from the command line.
    RunControl(RunViews views, Browser& browser, EventLoop& loop, Desktop& desktop, Places places,
               const CodePage& code_page, RunLimits limits = {})
        : RunControl(views, browser, loop, nullptr, desktop, std::move(places), code_page, limits) {
    }
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    const Places& places() const { return ctx_.places; }
    RunState& state() { return state_; }
    const RunState& state() const { return state_; }

    // Start-up: good.txt into ServiceList.
    void LoadServiceList();
    // Start-up: a multi-site run the program was closed or killed in the
    // middle of, offered for continuing. A damaged journal is put aside,
    // and told; one that cannot be read now (a full disk) is told, and
    // stays.
    void FindInterruptedRun();
    // The same, where none is offered and no run is on: one that could not
    // be read when it was left is looked for again.
    void LookForInterruptedRun();

    // The single-site run.
    void StartAutomaticRun();
    void Tick();
    void NextManualStep();
    // "Ручной прогон" changed: the list of the new mode, and its controls.
    void SwitchMode();

    // "Сохранить": the link lists of both lists for the domain field.
    void Save();

    // The multi-site run: the domain field's lines replace DomainList, then
    // the run takes them all on `lanes` browsers.
    bool can_start_multi_run() const { return !multi_.running() && !single_run_active(); }
    void SetDomains(const std::u16string& domain_field);
    void SetLanes(std::size_t lanes) { multi_.SetLanes(lanes); }
    void SetShard(std::optional<Shard> shard) { multi_.SetShard(shard); }
    // Pages are pictured for the reports; `written` returns once the
    // pictures asked for a folder are on disk, or given up.
    void SetThumbnails(bool on, std::function<void(const std::filesystem::path&)> written) {
        ctx_.thumbnails = on;
        ctx_.await_thumbnails = std::move(written);
    }
    // Asks first before a new run puts an interrupted one aside.
    void StartMultiSiteRun();
    // "Продолжить": the interrupted run, from where it was.
    void ContinueMultiSiteRun();
    bool has_interrupted_run() const { return interrupted_.has_value(); }
    const std::optional<SavedRun>& interrupted_run() const { return interrupted_; }

    // "Стоп" (and Escape): ends the automatic single-site run or the visits
    // of the multi-site run at once, the page being loaded included.
    void Stop();
    bool can_stop() const;

    // The browsers' load events: lane 0 is the main browser, the others are
    // the multi-site run's further lanes.
    void PageLoaded(std::size_t lane, LoadId id, const PageEnd& end);
    void PageFailed(std::size_t lane, LoadId id, const std::u16string& reason, bool cancelled);
    // What a page did on the way (a dialog answered, a login cancelled, an
    // address refused), for its visit's report.
    void PageNote(std::size_t lane, LoadId id, const std::u16string& note);

    bool single_run_active() const { return single_ && single_->active(); }
    bool multi_run_active() const { return multi_.running(); }
    const RunRecord& multi_run_record() const { return multi_.record(); }

private:
    RunControl(RunViews views, Browser& browser, EventLoop& loop, RunTimer* timer, Desktop& desktop,
               Places places, const CodePage& code_page, RunLimits limits);
    void ShowProgress();
    void ShowRunActivity();
    // The lane whose browser raised a load event: the multi-site run's while
    // it visits, else the single-site run's.
    Lane* LaneOf(std::size_t lane);

    void OfferUnfinishedRun();

    RunState state_;
    ServiceRecord services_;
    std::optional<SavedRun> interrupted_;
    RunContext ctx_;
    std::optional<SingleSiteRun> single_;
    MultiSiteRun multi_;
};

} // namespace quillet

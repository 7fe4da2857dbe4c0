// The main window's commands, without the toolkit: the single-site run and
// the multi-site runs, which of them drives the browser, Stop, the mode
// switch and Save. The window's handlers forward here.
#pragma once

#include "browser/browser.h"
#include "engine/run_timer.h"
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "runs/multi_site_control.h"
#include "runs/multi_site_run.h"
#include "runs/ports.h"
#include "runs/run_context.h"
#include "runs/run_inputs.h"
#include "runs/single_site_run.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillet {

// The lists the runs and the commands share, kept by the window.
struct RunLists {
    StringList& templates;      // the list in use: good.txt, or bad.txt in manual mode
    std::int32_t& next_service; // the single-site run's next template
};

class RunControl {
public:
    // `timer` is the single-site run's timer, whose ticks the window
    // forwards to Tick().
    RunControl(SiteInputs& inputs, RunViews views, Browser& browser, EventLoop& loop,
               RunTimer& timer, Desktop& desktop, RunLists lists, Places places,
               const CodePage& code_page, RunLimits limits = {});
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    const Places& places() const { return multi_.places(); }

    // Start-up: good.txt into the list in use.
    void LoadServiceList() { multi_.LoadServiceList(); }
    // Start-up: a multi-site run left in the middle, offered again (see
    // MultiSiteControl).
    void FindInterruptedRun() { multi_.FindInterruptedRun(); }
    void LookForInterruptedRun() {
        if (can_start_multi_run())
            multi_.LookForInterruptedRun();
    }

    // The single-site run.
    void StartAutomaticRun();
    void Tick() { single_.Tick(); }
    void NextManualStep();
    // The manual mode changed: the list of the new mode, and its controls.
    void SwitchMode();

    // "Сохранить": the link lists of both lists for the domain field.
    void Save();

    // The multi-site run over the order's domains.
    bool can_start_multi_run() const { return !multi_.running() && !single_run_active(); }
    void SetThumbnails(bool on, std::function<void(const std::filesystem::path&)> written) {
        multi_.SetThumbnails(on, std::move(written));
    }
    // Asks first before a new run puts an interrupted one aside.
    void StartMultiSiteRun(const MultiSiteOrder& order);
    // "Продолжить": the interrupted run, from where it was.
    void ContinueMultiSiteRun();
    bool has_interrupted_run() const { return multi_.has_interrupted_run(); }

    // "Стоп" (and Escape): ends the automatic single-site run or the visits
    // of the multi-site run at once, the page being loaded included.
    void Stop();
    bool can_stop() const;

    // The main browser's page has loaded: its address is shown, in the
    // field and beside the main browser's lane.
    void ShowLoadedPage(const PageEnd& end);

    bool single_run_active() const { return single_.active(); }
    bool multi_run_active() const { return multi_.running(); }
    const RunRecord& multi_run_record() const { return multi_.record(); }

private:
    void ShowProgress();
    void ShowRunActivity();

    SiteInputs& inputs_;
    StringList& templates_;
    MultiSiteControl multi_;
    SingleSiteRun single_;
};

} // namespace quillet

#include "runs/run_control.h"

#include "base/scope.h"

namespace quillet {

RunControl::RunControl(SiteInputs& inputs, RunViews views, Browser& browser, EventLoop& loop,
                       RunTimer& timer, Desktop& desktop, RunLists lists, Places places,
                       const CodePage& code_page, RunLimits limits)
    : inputs_(inputs), templates_(lists.templates),
      multi_(inputs, views, browser, loop, desktop, lists.templates, std::move(places), code_page,
             limits),
      single_(multi_.context(), inputs, lists.next_service, browser, timer) {
    RunContext& ctx = multi_.context();
    ctx.show_progress = [this] { ShowProgress(); };
    ctx.activity_changed = [this] { ShowRunActivity(); };
    timer.on_enabled_changed([this] { ShowRunActivity(); });
}

void RunControl::StartAutomaticRun() {
    if (!multi_.running()) // one run drives the browser at a time
        single_.Start();
}

void RunControl::NextManualStep() {
    if (!multi_.running())
        single_.NextManualStep();
}

void RunControl::SwitchMode() {
    RunContext& ctx = multi_.context();
    templates_.Clear();
    const bool manual = inputs_.manual_mode();
    ctx.LoadList(templates_, manual ? "bad.txt" : "good.txt");
    ctx.display.show_mode_controls(manual);
    ctx.display.allow_stop(can_stop());
    ShowProgress();
}

void RunControl::Save() {
    const RunContext& ctx = multi_.context();
    // Both lists, the manual one after the automatic one, read anew.
    StringList both, manual;
    ctx.LoadList(both, "good.txt");
    ctx.LoadList(manual, "bad.txt");
    both.AddStrings(manual);
    ctx.WriteLinkLists(both, inputs_.domain());
    ctx.desktop.open_uri(ctx.result_folder_uri());
}

void RunControl::StartMultiSiteRun(const MultiSiteOrder& order) {
    if (can_start_multi_run()) // one run drives the browser at a time
        multi_.Start(order);
}

void RunControl::ContinueMultiSiteRun() {
    if (can_start_multi_run())
        multi_.Continue();
}

void RunControl::Stop() {
    if (multi_.visiting())
        multi_.Stop(); // the run's wait sees it at once
    else if (single_.can_stop())
        single_.Stop();
}

bool RunControl::can_stop() const {
    return multi_.visiting() || single_.can_stop();
}

void RunControl::ShowLoadedPage(const PageEnd& end) {
    RunDisplay& display = multi_.context().display;
    display.show_loaded_address(end.url); // the lane that acted last
    display.show_lane_address(0, end.url);
}

void RunControl::ShowProgress() {
    if (multi_.visiting())
        multi_.ShowProgress();
    else
        single_.ShowProgress();
}

void RunControl::ShowRunActivity() {
    RunDisplay& display = multi_.context().display;
    display.show_run_activity(single_run_active(), multi_.running());
    display.allow_stop(can_stop());
}

} // namespace quillet

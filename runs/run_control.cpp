#include "runs/run_control.h"

#include "base/scope.h"
#include "reports/progress.h"

#include <glib.h>

namespace quillet {

RunControl::RunControl(RunViews views, Browser& browser, EventLoop& loop, RunTimer* timer,
                       Desktop& desktop, Places places, const CodePage& code_page, RunLimits limits)
    : ctx_{views.fields,
           views.dialogs,
           views.display,
           views.lanes,
           loop,
           desktop,
           state_,
           std::move(places),
           code_page,
           limits,
           services_,
           [] { return g_get_real_time() / G_USEC_PER_SEC; },
           [this] { ShowProgress(); },
           [this] { ShowRunActivity(); },
           {}},
      multi_(ctx_, browser) {
    if (!timer)
        return;
    single_.emplace(ctx_, browser, *timer);
    timer->on_enabled_changed([this] { ShowRunActivity(); });
}

void RunControl::LoadServiceList() {
    services_.Load(ctx_.result_dir());
    ctx_.LoadList(state_.ServiceList, "good.txt");
    ShowProgress();
}

void RunControl::StartAutomaticRun() {
    if (multi_.running() || !single_)
        return; // one run drives the browser at a time
    single_->Start();
}

void RunControl::Tick() {
    if (single_)
        single_->Tick();
}

void RunControl::NextManualStep() {
    if (multi_.running() || !single_)
        return;
    single_->NextManualStep();
}

void RunControl::SwitchMode() {
    state_.ServiceList.Clear();
    const bool manual = ctx_.fields.manual_mode();
    ctx_.LoadList(state_.ServiceList, manual ? "bad.txt" : "good.txt");
    ctx_.display.show_mode_controls(manual);
    ctx_.display.allow_stop(can_stop());
    ShowProgress();
}

void RunControl::Save() {
    StringList SaveList, BadList;
    ctx_.LoadList(SaveList, "good.txt");
    ctx_.LoadList(BadList, "bad.txt");
    SaveList.AddStrings(BadList);
    ctx_.WriteLinkLists(SaveList, ctx_.fields.domain());
    ctx_.desktop.open_uri(ctx_.result_folder_uri());
}

void RunControl::SetDomains(const std::u16string& domain_field) {
    // Each start runs the domains of that start: the field's lines, whole up
    // to their line break, replace the earlier ones.
    state_.DomainList.SetText(domain_field);
}

void RunControl::FindInterruptedRun() {
    interrupted_.reset();
    try {
        interrupted_ = RunJournal::Load(ctx_.result_dir());
    } catch (const DamagedJournal& damaged) {
        const std::string aside = RunJournal::PutAside(ctx_.result_dir());
        ShowProgress();
        throw Error(std::string(damaged.what()) + ". Он отложен в " + aside +
                    "; следующий прогон начнётся заново");
    }
    if (!interrupted_)
        return;
    std::u16string text = interrupted_->Summary();
    if (const std::size_t unreadable = interrupted_->unreadable)
        text += u"\nчасть журнала прогона не прочитать: " +
                CountWithNoun(unreadable, u"посещение", u"посещения", u"посещений") +
                u" из неё будет сделано заново";
    if (interrupted_->list_fingerprint != ctx_.ListFingerprint())
        text += u"\ngood.txt изменился после начала прогона: продолжение пойдёт по списку, "
                u"сохранённому с прогоном";
    ctx_.display.show_interrupted_run(text);
    ShowProgress();
}

void RunControl::LookForInterruptedRun() {
    if (!interrupted_ && can_start_multi_run())
        FindInterruptedRun();
}

void RunControl::StartMultiSiteRun() {
    if (!can_start_multi_run())
        return; // one run drives the browser at a time
    // A new run never replaces an interrupted one unasked.
    LookForInterruptedRun();
    if (interrupted_) {
        if (!ctx_.dialogs.question(interrupted_->Summary() +
                                   u".\nНачать новый прогон? Прерванный будет забыт."))
            return;
        interrupted_.reset();
        ctx_.display.show_interrupted_run({});
        ShowProgress();
    }
    const ScopeExit offer([this] { OfferUnfinishedRun(); });
    multi_.Run();
}

void RunControl::OfferUnfinishedRun() {
    // A run that an error ended keeps its journal: it is offered at once.
    try {
        FindInterruptedRun();
    } catch (const Error&) {
        // told at the next start
    }
}

void RunControl::ContinueMultiSiteRun() {
    if (!can_start_multi_run() || !interrupted_)
        return;
    const SavedRun saved = std::move(*interrupted_);
    interrupted_.reset();
    ctx_.display.show_interrupted_run({});
    ShowProgress();
    const ScopeExit offer([this] { OfferUnfinishedRun(); });
    multi_.Continue(saved);
}

void RunControl::Stop() {
    if (multi_.visiting())
        multi_.Stop(); // the run's wait sees it at once
    else if (single_ && single_->can_stop())
        single_->Stop();
}

bool RunControl::can_stop() const {
    return multi_.visiting() || (single_ && single_->can_stop());
}

Lane* RunControl::LaneOf(std::size_t lane) {
    if (multi_.visiting())
        return multi_.lane(lane);
    return lane == 0 && single_ ? &single_->lane() : nullptr;
}

void RunControl::PageLoaded(std::size_t lane, LoadId id, const PageEnd& end) {
    ctx_.display.show_loaded_address(end.url); // the lane that acted last
    ctx_.display.show_lane_address(lane, end.url);
    if (Lane* l = LaneOf(lane))
        l->LoadEnded(id, end, ctx_.loop.tick());
}

void RunControl::PageFailed(std::size_t lane, LoadId id, const std::u16string& reason,
                            bool cancelled) {
    // No field of the window changes; only the visit learns its outcome.
    if (Lane* l = LaneOf(lane))
        l->LoadFailed(id, reason, cancelled, ctx_.loop.tick());
}

void RunControl::PageNote(std::size_t lane, LoadId id, const std::u16string& note) {
    if (Lane* l = LaneOf(lane))
        l->PageNote(id, note);
}

void RunControl::ShowProgress() {
    // Between runs the line tells of an interrupted run, if one waits.
    ctx_.interrupted_run = interrupted_ ? interrupted_->Summary() : std::u16string();
    if (multi_.visiting())
        multi_.ShowProgress();
    else if (single_)
        single_->ShowProgress();
}

void RunControl::ShowRunActivity() {
    ctx_.display.show_run_activity(single_run_active(), multi_.running());
    ctx_.display.allow_stop(can_stop());
}

} // namespace quillet

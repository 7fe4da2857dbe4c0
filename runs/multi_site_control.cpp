#include "runs/multi_site_control.h"

#include "base/scope.h"
#include "texts/run_texts.h"

#include <glib.h>

namespace quillet {

MultiSiteControl::MultiSiteControl(RunInputs& inputs, RunViews views, Browser& browser,
                                   EventLoop& loop, Desktop& desktop, StringList& templates,
                                   Places places, const CodePage& code_page, RunLimits limits)
    : ctx_{inputs,
           views.dialogs,
           views.display,
           views.lanes,
           loop,
           desktop,
           templates,
           std::move(places),
           code_page,
           limits,
           services_,
           [] { return g_get_real_time() / G_USEC_PER_SEC; },
           [this] { ShowProgress(); },
           [] {},
           {}},
      run_(ctx_, browser) {}

void MultiSiteControl::LoadServiceList() {
    services_.Load(ctx_.result_dir());
    ctx_.LoadList(ctx_.list_in_use, "good.txt");
    ctx_.show_progress();
}

void MultiSiteControl::SetInterrupted(std::optional<SavedRun> run) {
    interrupted_ = std::move(run);
    // Between runs the progress line tells of it.
    ctx_.interrupted_run = interrupted_ ? interrupted_->Summary() : std::u16string();
}

void MultiSiteControl::FindInterruptedRun() {
    SetInterrupted(std::nullopt);
    try {
        SetInterrupted(RunJournal::Load(ctx_.result_dir()));
    } catch (const DamagedJournal& damaged) {
        const std::string aside = RunJournal::PutAside(ctx_.result_dir());
        ctx_.show_progress();
        throw Error(texts::JournalPutAside(damaged.what(), aside));
    }
    if (!interrupted_)
        return;
    std::u16string text = interrupted_->Summary();
    if (interrupted_->uncounted)
        text += u"\n" + std::u16string(texts::kUnreadableVisitsUncounted);
    else if (const std::size_t unreadable = interrupted_->unreadable)
        text += u"\n" + texts::UnreadableVisits(unreadable);
    if (interrupted_->list_fingerprint != ctx_.ListFingerprint())
        text += u"\n" + std::u16string(texts::kListChangedSinceRun);
    ctx_.display.show_interrupted_run(text);
    ctx_.show_progress();
}

void MultiSiteControl::LookForInterruptedRun() {
    if (!interrupted_ && !running())
        FindInterruptedRun();
}

void MultiSiteControl::Start(const MultiSiteOrder& order) {
    if (running())
        return; // one run drives the browser at a time
    // A new run never replaces an interrupted one unasked.
    LookForInterruptedRun();
    if (interrupted_) {
        if (!ctx_.dialogs.question(texts::ForgetInterruptedRun(interrupted_->Summary())))
            return;
        SetInterrupted(std::nullopt);
        ctx_.display.show_interrupted_run({});
        ctx_.show_progress();
    }
    const ScopeExit offer([this] { OfferUnfinishedRun(); });
    run_.Run(order);
}

void MultiSiteControl::OfferUnfinishedRun() {
    // A run that an error ended keeps its journal: it is offered at once.
    try {
        FindInterruptedRun();
    } catch (const Error&) {
        // told at the next start
    }
}

void MultiSiteControl::Continue() {
    if (running() || !interrupted_)
        return;
    const SavedRun saved = std::move(*interrupted_);
    SetInterrupted(std::nullopt);
    ctx_.display.show_interrupted_run({});
    ctx_.show_progress();
    const ScopeExit offer([this] { OfferUnfinishedRun(); });
    run_.Continue(saved);
}

void MultiSiteControl::ShowProgress() {
    if (run_.visiting())
        run_.ShowProgress();
    else
        ctx_.display.show_progress(ctx_.ListInUse(), 0);
}

} // namespace quillet

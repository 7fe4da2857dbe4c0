#include "runs/single_site_run.h"

#include "lists/substitution.h"
#include "runs/lanes.h"
#include "runs/progress.h"
#include "runs/scoped_flag.h"
#include "runs/visit_schedule.h"
#include "runs/visits_report.h"
#include "runs/whole_number.h"

#include <algorithm>

namespace quillet {

SingleSiteRun::SingleSiteRun(RunContext& context, Browser& browser, RunTimer& timer)
    : ctx_(context), timer_(timer), lane_(browser, record_) {}

void SingleSiteRun::Tick() {
    if (step_running_)
        return; // a tick that falls due while a step waits starts nothing
    std::int32_t pause = 0;
    try {
        pause = PauseMilliseconds(ctx_.view.pause_text());
    } catch (...) {
        // Stop before the error box, so boxes never stack.
        timer_.set_enabled(false);
        throw;
    }
    // A pause of 0 means no pause; a period of 0 would mean no ticks at all.
    timer_.set_interval(static_cast<std::uint32_t>(std::max(pause, 1)));
    const std::u16string domain = ctx_.view.domain();
    if (ctx_.view.manual_mode())
        ManualStep(domain);
    else
        AutomaticStep(domain);
}

void SingleSiteRun::AutomaticStep(const std::u16string& domain) {
    if (Exhausted())
        return Finish();
    const ScopedFlag running(step_running_);
    StartRound(domain);
    auto& index = ctx_.state.ServiceIndex;
    // One visit of the run engine: the service at ServiceIndex, waited for
    // until its page ends; Timer1 keeps the pause.
    VisitSchedule schedule =
        VisitSchedule::OneService(ctx_.state.ServiceList, static_cast<std::size_t>(index));
    LaneRules rules;
    rules.address = [](const std::u16string& service_template, const std::u16string& d) {
        return TrimAddress(BrowserSubstitution(service_template, d));
    };
    rules.pause = [] { return 0; };
    rules.page_wait =
        std::max<std::int32_t>(static_cast<std::int32_t>(timer_.interval()), ctx_.limits.page_wait);
    rules.refused = [this] { ctx_.view.message_box(u"Неизвестная ошибка"); };
    LaneEvents events;
    events.asking = [this](std::size_t, const Visit& visit) {
        ctx_.view.show_template(visit.service_template);
    };
    events.asked = [this](std::size_t, VisitId) { ShowProgress(); };
    LaneDriver(ctx_.loop, record_, {&lane_})
        .Run(schedule, record_.domains(), rules, events, stop_requested_);
    ++index;
    if (stop_requested_) {
        stop_requested_ = false;
        EndPart(u"остановлено");
    } else {
        ShowProgress();
    }
}

void SingleSiteRun::ManualStep(const std::u16string& domain) {
    // A manual step is always one tick, whatever happens in it.
    const ScopeExit disable_after([this] { timer_.set_enabled(false); });
    if (Exhausted())
        return Finish();
    StartRound(domain);
    auto& index = ctx_.state.ServiceIndex;
    Visit visit;
    visit.service = static_cast<std::size_t>(index);
    visit.service_template = ctx_.state.ServiceList[visit.service];
    ctx_.view.show_template(visit.service_template);
    // Not trimmed, and not waited for: the page's outcome comes while the
    // user looks at it. A refused request ends the tick uncounted; the timer
    // is already off when the error box shows it.
    visit.address = BrowserSubstitution(visit.service_template, domain);
    lane_.Ask(visit, ctx_.loop.tick());
    ++index;
    ShowProgress();
}

bool SingleSiteRun::Exhausted() const {
    const auto& s = ctx_.state;
    return s.ServiceIndex < 0 || static_cast<std::size_t>(s.ServiceIndex) >= s.ServiceList.Count();
}

void SingleSiteRun::Finish() {
    timer_.set_enabled(false);
    ctx_.view.message_box(u"Прогон сайта " + ctx_.view.domain() + u" Закончен");
    // After a manual round too, the next one starts with the first service.
    ctx_.state.ServiceIndex = 0;
    EndPart(u"готово");
}

void SingleSiteRun::StartRound(const std::u16string& domain) {
    if (ctx_.state.ServiceIndex != 0 && !record_.domains().empty() &&
        record_.domains().front() == domain)
        return;
    lane_.EndWaiting(ctx_.loop.tick());
    record_.Start({domain});
}

void SingleSiteRun::EndPart(std::u16string_view lead) {
    if (record_.empty())
        return ShowProgress();
    // A manual round's last page may still be loading: it was not waited for.
    lane_.EndWaiting(ctx_.loop.tick());
    ctx_.view.show_progress(SummaryText(lead, record_.Counts()), 1.0);
    WriteVisitsReport(ctx_.result_dir(), record_.domains().front(), record_.visits());
}

void SingleSiteRun::Stop() {
    timer_.set_enabled(false);
    if (step_running_) {
        stop_requested_ = true; // the step stops its page and ends the part
        return;
    }
    EndPart(u"остановлено");
}

bool SingleSiteRun::can_stop() const {
    return timer_.enabled() && !ctx_.view.manual_mode();
}

void SingleSiteRun::NextManualStep() {
    timer_.set_interval(1000);
    timer_.set_enabled(true);
    const auto remaining =
        static_cast<std::int64_t>(ctx_.state.ServiceList.Count()) - ctx_.state.ServiceIndex;
    const std::string digits = std::to_string(remaining);
    ctx_.view.show_remaining(u"Осталось сайтов " + std::u16string(digits.begin(), digits.end()));
}

void SingleSiteRun::ShowProgress() {
    auto& view = ctx_.view;
    const std::size_t services = ctx_.state.ServiceList.Count();
    const bool manual = view.manual_mode();
    const auto done = static_cast<std::size_t>(std::max(ctx_.state.ServiceIndex, 0));
    const bool round_on = timer_.enabled() || step_running_ || (manual && done > 0);
    if (record_.empty() || !round_on || done > services) {
        view.show_progress(ListInUseText(manual ? u"bad.txt" : u"good.txt", services), 0);
        return;
    }
    // The service in progress, or the last one asked for.
    const std::size_t current =
        std::min(std::max<std::size_t>(record_.visits().size(), 1), services);
    const std::u16string where = record_.domains().front() + u": сервис " + NumberText(current) +
                                 u" из " + NumberText(services);
    const double fraction =
        services ? static_cast<double>(done) / static_cast<double>(services) : 0;
    if (manual) {
        view.show_progress(where + u", осталось " + NumberText(services - done), fraction);
        return;
    }
    const double seconds_left = SecondsLeft(services - done, ctx_.PauseSecondsForEstimate(),
                                            record_.AverageVisitSeconds(), true);
    view.show_progress(where + u" · " + TimeLeftText(seconds_left), fraction);
}

} // namespace quillet

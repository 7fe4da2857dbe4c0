#include "runs/single_site_run.h"

#include "base/scope.h"
#include "base/whole_number.h"
#include "engine/lane_driver.h"
#include "engine/pause.h"
#include "engine/visit_schedule.h"
#include "lists/substitution.h"
#include "reports/progress.h"
#include "texts/run_texts.h"

#include <algorithm>

namespace quillet {

namespace {

// How long a round's last looks are waited for before its report.
constexpr std::int32_t kLookWait = 2000;

} // namespace

SingleSiteRun::SingleSiteRun(RunContext& context, SiteInputs& inputs, std::int32_t& next_service,
                             Browser& browser, RunTimer& timer)
    : ctx_(context), inputs_(inputs), next_service_(next_service), timer_(timer),
      lane_(browser, record_, context.loop) {}

void SingleSiteRun::Tick() {
    if (step_running_)
        return; // a tick that falls due while a step waits starts nothing
    std::int32_t pause = 0;
    try {
        pause = PauseMilliseconds(inputs_.pause_text());
    } catch (...) {
        // Stop before the error box, so boxes never stack.
        timer_.set_enabled(false);
        throw;
    }
    // A pause of 0 means no pause; a period of 0 would mean no ticks at all.
    timer_.set_interval(static_cast<std::uint32_t>(std::max(pause, 1)));
    const std::u16string domain = inputs_.domain();
    if (inputs_.manual_mode())
        ManualStep(domain);
    else
        AutomaticStep(domain);
}

void SingleSiteRun::AutomaticStep(const std::u16string& domain) {
    if (Exhausted() && !SecondTriesLeft())
        return Finish();
    const ScopedFlag running(step_running_);
    auto& index = next_service_;
    if (Exhausted()) {
        // Every service has had its first try: one second try a tick, for
        // those that failed, timed out, or were answered 429 or 5xx.
        Visit(*second_tries_, {1, false});
    } else {
        StartRound(domain);
        // The service at the run's place, waited for until its page ends.
        VisitSchedule schedule =
            VisitSchedule::OneService(ctx_.list_in_use, static_cast<std::size_t>(index));
        Visit(schedule, {});
        ++index;
    }
    if (no_proxy_left_) {
        // The round stops there; what it visited is reported.
        no_proxy_left_ = stop_requested_ = false;
        timer_.set_enabled(false);
        EndPart(texts::kStopped);
        throw Error(std::string(texts::kNoProxyLeft));
    }
    if (stop_requested_) {
        stop_requested_ = false;
        EndPart(texts::kStopped);
    } else {
        ShowProgress();
    }
}

bool SingleSiteRun::SecondTriesLeft() {
    if (record_.empty())
        return false;
    if (!second_tries_)
        second_tries_.emplace(
            VisitSchedule::SecondTries(ctx_.list_in_use, record_.visits(), ctx_.loop.tick()));
    return !second_tries_->AllTaken();
}

void SingleSiteRun::Visit(VisitSchedule& schedule, RunSpan span) {
    // One visit of the run engine; the run timer keeps the pause. Its
    // page's look comes while the next page loads: the lane keeps it owed,
    // and the part's end waits for it (EndPart).
    span.await_looks = false;
    LaneRules rules;
    rules.address = [](const std::u16string& service_template, const std::u16string& d) {
        return TrimAddress(BrowserSubstitution(service_template, d));
    };
    rules.pause = [] { return 0; };
    rules.page_wait =
        std::max<std::int32_t>(static_cast<std::int32_t>(timer_.interval()), ctx_.limits.page_wait);
    rules.question = [this](const std::u16string& domain, const quillet::Visit& visit) {
        return ctx_.PageQuestionFor(domain, visit);
    };
    rules.refused = [this] { ctx_.dialogs.message_box(std::u16string(texts::kUnknownError)); };
    LaneEvents events;
    events.asking = [this](std::size_t, const quillet::Visit& visit) {
        ctx_.display.show_template(visit.service_template);
    };
    events.asked = [this](std::size_t, VisitId) { ShowProgress(); };
    events.no_proxy_left = [this] { no_proxy_left_ = true; };
    LaneDriver(ctx_.loop, record_, {&lane_}, &exits_)
        .Run(schedule, record_.domains(), rules, events, stop_requested_, span);
}

void SingleSiteRun::ManualStep(const std::u16string& domain) {
    // A manual step is always one tick, whatever happens in it.
    const ScopeExit disable_after([this] { timer_.set_enabled(false); });
    if (Exhausted())
        return Finish();
    StartRound(domain);
    auto& index = next_service_;
    quillet::Visit visit;
    visit.service = static_cast<std::size_t>(index);
    visit.service_template = ctx_.list_in_use[visit.service];
    ctx_.display.show_template(visit.service_template);
    // Not trimmed, and not waited for: the page's outcome comes while the
    // user looks at it. A refused request ends the tick uncounted; the timer
    // is already off when the error box shows it.
    visit.address = BrowserSubstitution(visit.service_template, domain);
    if (exits_.proxied()) {
        lane_.GoThrough(exits_.ProxyOf(exits_.ExitOf(0)));
        visit.proxy = exits_.NameOf(exits_.ExitOf(0));
    }
    lane_.Ask(visit, ctx_.PageQuestionFor(domain, visit), ctx_.loop.tick());
    ++index;
    ShowProgress();
}

bool SingleSiteRun::Exhausted() const {
    return next_service_ < 0 || static_cast<std::size_t>(next_service_) >= ctx_.list_in_use.Count();
}

void SingleSiteRun::Finish() {
    timer_.set_enabled(false);
    second_tries_.reset();
    ctx_.dialogs.message_box(texts::SiteRunFinished(inputs_.domain()));
    // After a manual round too, the next one starts with the first service.
    next_service_ = 0;
    EndPart(texts::kDone);
}

void SingleSiteRun::StartRound(const std::u16string& domain) {
    if (next_service_ != 0 && !record_.domains().empty() && record_.domains().front() == domain)
        return;
    // Read before anything is visited: a line that does not read stops
    // the round there.
    try {
        exits_ = ExitPool(ctx_.Proxies());
    } catch (...) {
        timer_.set_enabled(false);
        throw;
    }
    exits_.SetLanes(1);
    if (!exits_.proxied())
        lane_.GoThrough(nullptr); // as a round through proxies may have left it
    lane_.EndWaiting(ctx_.loop.tick());
    // The looks still owed are of the round before, whose visits go.
    lane_.GiveUpLooks();
    second_tries_.reset();
    record_.Start({domain});
    recorded_ = 0;
    ctx_.display.offer_report({});
    ctx_.ClearThumbnails(domain);
}

void SingleSiteRun::EndPart(std::u16string_view lead) {
    if (record_.empty())
        return ShowProgress();
    // A manual round's last page may still be loading: it was not waited
    // for. The looks of the pages that have loaded come within moments.
    lane_.EndWaiting(ctx_.loop.tick());
    PauseUntil(kLookWait, ctx_.loop, [this] { return record_.LooksOwed() == 0; });
    lane_.GiveUpLooks();
    ctx_.display.show_progress(SummaryText(lead, record_.Counts()), 1.0);
    const auto visits = record_.visits();
    RunResults results = ctx_.Results();
    results.Report(record_.domains().front(), visits, ctx_.list_in_use);
    // The visits since the part before go into the services' history.
    results.Tally({visits.begin() + static_cast<std::ptrdiff_t>(std::min(recorded_, visits.size())),
                   visits.end()});
    recorded_ = visits.size();
    ctx_.RecordServices(results, record_.domains());
    ctx_.OfferReport(record_.domains());
}

void SingleSiteRun::Stop() {
    timer_.set_enabled(false);
    if (step_running_) {
        stop_requested_ = true; // the step stops its page and ends the part
        return;
    }
    EndPart(texts::kStopped);
}

bool SingleSiteRun::can_stop() const {
    return timer_.enabled() && !inputs_.manual_mode();
}

void SingleSiteRun::NextManualStep() {
    timer_.set_interval(1000);
    timer_.set_enabled(true);
    ctx_.display.show_remaining(
        texts::SitesLeft(static_cast<std::int64_t>(ctx_.list_in_use.Count()) - next_service_));
}

void SingleSiteRun::ShowProgress() {
    RunDisplay& display = ctx_.display;
    const std::size_t services = ctx_.list_in_use.Count();
    const bool manual = inputs_.manual_mode();
    const auto done = static_cast<std::size_t>(std::max(next_service_, 0));
    const bool round_on = timer_.enabled() || step_running_ || (manual && done > 0);
    if (record_.empty() || !round_on || done > services) {
        display.show_progress(ctx_.ListInUse(), 0);
        return;
    }
    if (second_tries_ && !manual && done == services) {
        // "повтор 2 из 5": the second tries after the first ones.
        const std::size_t planned = second_tries_->Planned();
        std::size_t asked = 0, ended = 0;
        for (const auto& visit : record_.visits())
            if (visit.attempt == 2) {
                ++asked;
                ended += visit.outcome != VisitOutcome::Pending;
            }
        const std::size_t left = planned - std::min(ended, planned);
        const double seconds_left =
            SecondsLeft(left, ctx_.PauseSecondsForEstimate(), record_.AverageVisitSeconds(), true);
        display.show_progress(
            texts::SiteSecondTry(record_.domains().front(),
                                 std::min(std::max<std::size_t>(asked, 1), planned), planned) +
                std::u16string(texts::kPartsApart) + texts::TimeLeft(seconds_left),
            planned ? static_cast<double>(planned - left) / static_cast<double>(planned) : 1.0);
        return;
    }
    // The service in progress, or the last one asked for.
    const std::size_t current =
        std::min(std::max<std::size_t>(record_.visits().size(), 1), services);
    const std::u16string where = texts::SiteWhere(record_.domains().front(), current, services);
    const double fraction =
        services ? static_cast<double>(done) / static_cast<double>(services) : 0;
    if (manual) {
        display.show_progress(where + texts::ServicesLeft(services - done), fraction);
        return;
    }
    const double seconds_left = SecondsLeft(services - done, ctx_.PauseSecondsForEstimate(),
                                            record_.AverageVisitSeconds(), true);
    display.show_progress(
        where + std::u16string(texts::kPartsApart) + texts::TimeLeft(seconds_left), fraction);
}

} // namespace quillet

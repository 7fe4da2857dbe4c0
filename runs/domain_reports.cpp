#include "runs/domain_reports.h"

#include "base/error.h"

#include <algorithm>

namespace quillet {

void DomainReports::Start(const StringList& templates) {
    templates_ = &templates;
    const std::size_t domains = record_.domains().size();
    reported_.assign(domains, false);
    first_tries_reported_.assign(domains, false);
    pictured_.assign(domains, false);
}

void DomainReports::Restored(const VisitSchedule& schedule) {
    // Their pictures are this run's, taken before the break.
    for (std::size_t d = 0; d < record_.domains().size(); ++d)
        pictured_[d] = schedule.Started(d);
    // What the break found done is reported now, and let go.
    for (std::size_t d = 0; d < record_.domains().size(); ++d)
        VisitEnded(schedule, d);
}

void DomainReports::Asking(std::size_t domain) {
    if (pictured_[domain])
        return;
    pictured_[domain] = true;
    ctx_.ClearThumbnails(record_.domains()[domain]);
}

void DomainReports::VisitEnded(const VisitSchedule& schedule, std::size_t d) {
    // A visit not yet told ended (its page's look still to come, or told
    // just after this one) keeps its domain's report waiting.
    if (!schedule.Started(d) || reported_[d] || record_.Untold(d) > 0)
        return;
    if (schedule.Finished(d))
        Report(d);
    else if (schedule.FirstTriesDone(d) && !first_tries_reported_[d])
        ReportFirstTries(d);
}

void DomainReports::ReportTheRest(const VisitSchedule& schedule) {
    for (std::size_t d = 0; d < record_.domains().size(); ++d)
        if (schedule.Started(d) && !reported_[d])
            Report(d);
}

void DomainReports::Report(std::size_t d) {
    reported_[d] = true;
    std::vector<Visit> rows = record_.VisitsOf(d);
    // Its first tries may be in the report already: the second ones follow.
    const bool after_first_tries = first_tries_reported_[d];
    if (after_first_tries)
        std::erase_if(rows, [](const Visit& v) { return v.attempt == 1; });
    keep_([&] { results_.Report(record_.domains()[d], rows, *templates_, after_first_tries); });
    results_.Tally(rows);
    record_.Release(d);
}

void DomainReports::ReportFirstTries(std::size_t d) {
    std::vector<Visit> rows = record_.VisitsOf(d);
    // (A run continued after a break may hold some of its second tries.)
    std::erase_if(rows, [](const Visit& v) { return v.attempt != 1; });
    try {
        results_.Report(record_.domains()[d], rows, *templates_);
    } catch (const Error&) {
        return; // the visits stay, for the report at the domain's end
    }
    first_tries_reported_[d] = true;
    results_.Tally(rows);
    record_.ReleaseSettled(d);
}

} // namespace quillet

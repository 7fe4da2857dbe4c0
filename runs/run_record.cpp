#include "runs/run_record.h"

#include <algorithm>
#include <tuple>

namespace quillet {

void RunRecord::Start(std::vector<std::u16string> domains) {
    domains_ = std::move(domains);
    visits_.clear();
    ended_ = 0;
    visit_seconds_ = 0;
    timed_ = 0;
}

VisitId RunRecord::Requested(Visit visit, std::uint32_t now) {
    visit.requested_at = now;
    visits_.push_back(std::move(visit));
    return visits_.size() - 1;
}

VisitId RunRecord::Restored(Visit visit, std::uint32_t now) {
    const VisitOutcome outcome = visit.outcome;
    const double seconds = visit.seconds;
    std::u16string error = visit.error;
    visit.outcome = VisitOutcome::Pending;
    const VisitId id =
        Requested(std::move(visit), now - static_cast<std::uint32_t>(seconds * 1000));
    Resolve(id, outcome, now, std::move(error));
    visits_[id].seconds = seconds;
    return id;
}

void RunRecord::Loaded(VisitId id, const PageEnd& end, std::uint32_t now) {
    Visit& visit = visits_[id];
    if (visit.outcome != VisitOutcome::Pending)
        return;
    visit.status = end.status;
    visit.domain_shown = end.shows;
    visit.retry_after = end.retry_after;
    Resolve(id, VisitOutcome::Loaded, now);
}

void RunRecord::Resolve(VisitId id, VisitOutcome outcome, std::uint32_t now, std::u16string error) {
    Visit& visit = visits_[id];
    if (visit.outcome != VisitOutcome::Pending || outcome == VisitOutcome::Pending)
        return;
    visit.outcome = outcome;
    visit.error = std::move(error);
    // Ticks wrap at 2^32: the difference in unsigned arithmetic holds.
    visit.seconds = static_cast<std::uint32_t>(now - visit.requested_at) / 1000.0;
    ++ended_;
    // Pages that failed or never came took their time too; a visit cut
    // short by the user or by the next request tells nothing of it.
    if (outcome != VisitOutcome::Stopped && outcome != VisitOutcome::Replaced) {
        visit_seconds_ += visit.seconds;
        ++timed_;
    }
}

void RunRecord::Note(VisitId id, const std::u16string& note) {
    std::u16string& notes = visits_[id].note;
    if ((u"; " + notes + u"; ").find(u"; " + note + u"; ") != std::u16string::npos)
        return; // a page that alerts ten times is one "alert"
    notes += (notes.empty() ? u"" : u"; ") + note;
}

std::vector<Visit> RunRecord::VisitsOf(std::size_t domain) const {
    std::vector<Visit> rows;
    for (const Visit& visit : visits_)
        if (visit.domain == domain)
            rows.push_back(visit);
    // First tries in list order, then the second tries in theirs.
    std::stable_sort(rows.begin(), rows.end(), [](const Visit& a, const Visit& b) {
        return std::tie(a.attempt, a.service) < std::tie(b.attempt, b.service);
    });
    return rows;
}

double RunRecord::AverageVisitSeconds() const {
    return timed_ ? visit_seconds_ / static_cast<double>(timed_) : 0;
}

} // namespace quillet

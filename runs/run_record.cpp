#include "runs/run_record.h"

#include <algorithm>

namespace quillet {

void RunRecord::Start(std::vector<std::u16string> domains) {
    domains_ = std::move(domains);
    visits_.clear();
    ended_ = 0;
    page_seconds_ = 0;
    pages_ = 0;
}

VisitId RunRecord::Requested(std::size_t domain, std::size_t service,
                             std::u16string service_template, std::u16string address,
                             std::uint32_t now) {
    Visit visit;
    visit.domain = domain;
    visit.service = service;
    visit.service_template = std::move(service_template);
    visit.address = std::move(address);
    visit.requested_at = now;
    visits_.push_back(std::move(visit));
    return visits_.size() - 1;
}

void RunRecord::Resolve(VisitId id, VisitOutcome outcome, std::uint32_t now, int status,
                        std::u16string error) {
    Visit& visit = visits_[id];
    if (visit.outcome != VisitOutcome::Pending || outcome == VisitOutcome::Pending)
        return;
    visit.outcome = outcome;
    visit.status = status;
    visit.error = std::move(error);
    // Ticks wrap at 2^32: the difference in unsigned arithmetic holds.
    visit.seconds = static_cast<std::uint32_t>(now - visit.requested_at) / 1000.0;
    ++ended_;
    if (outcome == VisitOutcome::Loaded) {
        page_seconds_ += visit.seconds;
        ++pages_;
    }
}

std::vector<Visit> RunRecord::VisitsOf(std::size_t domain) const {
    std::vector<Visit> rows;
    for (const Visit& visit : visits_)
        if (visit.domain == domain)
            rows.push_back(visit);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Visit& a, const Visit& b) { return a.service < b.service; });
    return rows;
}

double RunRecord::AveragePageSeconds() const {
    return pages_ ? page_seconds_ / static_cast<double>(pages_) : 0;
}

} // namespace quillet

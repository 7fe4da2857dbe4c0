#include "runs/visit_schedule.h"

#include <algorithm>

namespace quillet {

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates)
    : VisitSchedule(domains, templates, 0, false) {}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates,
                             std::size_t first_service, bool one_service)
    : templates_(templates), first_service_(first_service), one_service_(one_service),
      domains_(domains) {}

VisitSchedule VisitSchedule::OneService(const StringList& templates, std::size_t service) {
    return VisitSchedule(1, templates, service, true);
}

std::optional<VisitSchedule::Taken> VisitSchedule::Take() {
    for (std::size_t d = first_untaken_domain_; d < domains_.size(); ++d) {
        Domain& domain = domains_[d];
        if (!domain.end) {
            domain.end =
                one_service_ ? first_service_ + 1 : std::max(templates_.Count(), first_service_);
            domain.pairs.assign(*domain.end - first_service_, PairState::Untaken);
        }
        for (std::size_t i = domain.next_untaken; i < domain.pairs.size(); ++i) {
            if (domain.pairs[i] != PairState::Untaken)
                continue;
            const std::size_t service = first_service_ + i;
            if (service >= templates_.Count()) {
                // The list got shorter: nothing to visit here.
                domain.pairs[i] = PairState::Done;
                ++domain.touched;
                ++domain.done;
            } else if (!Busy(templates_[service])) {
                domain.pairs[i] = PairState::Taken;
                ++domain.touched;
                in_flight_.push_back({{d, service}, templates_[service]});
                return in_flight_.back();
            }
        }
        while (domain.next_untaken < domain.pairs.size() &&
               domain.pairs[domain.next_untaken] != PairState::Untaken)
            ++domain.next_untaken;
        if (d == first_untaken_domain_ && domain.next_untaken == domain.pairs.size())
            ++first_untaken_domain_;
    }
    return std::nullopt;
}

void VisitSchedule::Done(const VisitPair& pair) {
    Domain& domain = domains_[pair.domain];
    domain.pairs[pair.service - first_service_] = PairState::Done;
    ++domain.done;
    const auto it = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const Taken& t) {
        return t.pair.domain == pair.domain && t.pair.service == pair.service;
    });
    if (it != in_flight_.end())
        in_flight_.erase(it);
}

bool VisitSchedule::AllTaken() const {
    for (std::size_t d = first_untaken_domain_; d < domains_.size(); ++d) {
        const Domain& domain = domains_[d];
        if (!domain.end ||
            std::find(domain.pairs.begin() + static_cast<std::ptrdiff_t>(domain.next_untaken),
                      domain.pairs.end(), PairState::Untaken) != domain.pairs.end())
            return false;
    }
    return true;
}

bool VisitSchedule::Finished(std::size_t domain) const {
    const Domain& d = domains_[domain];
    return d.end && d.done == d.pairs.size();
}

bool VisitSchedule::Busy(const std::u16string& service_template) const {
    return std::any_of(in_flight_.begin(), in_flight_.end(),
                       [&](const Taken& t) { return t.service_template == service_template; });
}

} // namespace quillet

/*
 * Hands out domain and service pairs from one flat table, row by row. Take marks a pair taken and
 * its template busy; Done must follow once for each pair taken, since it lowers the template's
 * count and the domain's open count.
 */
#include "runs/lane_schedule.h"

namespace quillet {

LaneSchedule::LaneSchedule(std::size_t domains, std::vector<std::u16string> templates)
    : templates_(std::move(templates)), taken_(domains * templates_.size(), false),
      busy_(templates_.size(), 0), same_as_(templates_.size()), open_(domains, templates_.size()) {
    // A template that stands twice in the list is one service.
    for (std::size_t s = 0; s < templates_.size(); ++s) {
        same_as_[s] = s;
        // Templates A, B, A give 0, 1, 0, so both A services share one busy count.
        for (std::size_t t = 0; t < s; ++t)
            if (templates_[t] == templates_[s]) {
                same_as_[s] = t;
                break;
            }
    }
}

std::optional<LanePair> LaneSchedule::Take() {
    const std::size_t services = templates_.size();
    while (first_open_ < taken_.size() && taken_[first_open_])
        ++first_open_;
    for (std::size_t i = first_open_; i < taken_.size(); ++i) {
        // With 3 services, index 7 is domain 2, service 1.
        const std::size_t service = i % services;
        if (taken_[i] || busy_[same_as_[service]] > 0)
            continue;
        taken_[i] = true;
        ++taken_count_;
        ++busy_[same_as_[service]];
        return LanePair{i / services, service};
    }
    return std::nullopt;
}

void LaneSchedule::Done(const LanePair& pair) {
    --busy_[same_as_[pair.service]];
    --open_[pair.domain];
}

} // namespace quillet

#include "engine/lane_throttle.h"

#include <algorithm>

namespace quillet {

void LaneThrottle::Ended(const Visit& visit) {
    if (lanes_ < 2)
        return;
    const double limit = page_wait_ / 1000.0;
    if (visit.outcome == VisitOutcome::Timeout)
        timeouts_ = true;
    const bool timed =
        visit.outcome == VisitOutcome::Loaded || visit.outcome == VisitOutcome::Timeout;
    if (!timed)
        return; // a failure or a stop says nothing of the machine
    if (visit.outcome == VisitOutcome::Timeout || visit.seconds > limit / 2) {
        allowed_ = std::max<std::size_t>(allowed_ - 1, 1);
        quick_in_a_row_ = 0;
        return;
    }
    if (visit.seconds >= limit / 4)
        return;
    if (++quick_in_a_row_ >= 2 * allowed_ && allowed_ < lanes_) {
        ++allowed_;
        quick_in_a_row_ = 0;
    }
}

void LaneThrottle::SecondTries() {
    second_tries_ = true;
}

std::size_t LaneThrottle::allowed() const {
    if (second_tries_ && timeouts_)
        return std::max<std::size_t>(allowed_ / 2, 1);
    return allowed_;
}

LaneThrottle::Reason LaneThrottle::reason() const {
    if (allowed() == lanes_)
        return Reason::None;
    if (allowed_ == lanes_)
        return Reason::RetriesAfterTimeouts;
    return Reason::SlowPages;
}

} // namespace quillet

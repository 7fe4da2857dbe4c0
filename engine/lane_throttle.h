// How many of a run's lanes may be on pages at once.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <cstdint>

namespace quillet {

// Lanes share the machine: on a loaded one every page takes longer the more
// pages load at once, and a page that loads well within the wait alone
// misses it among many. So lanes are taken out of use as pages come near
// the wait, as a crawler's auto-throttle does: one lane fewer for every
// page that took more than half the wait or missed it, one more again after
// each lane in use has had two pages that took less than a quarter of it.
// Second tries after time-outs go with half the lanes in use, at least one.
// One lane is never held back.
class LaneThrottle {
public:
    explicit LaneThrottle(std::size_t lanes) : lanes_(lanes), allowed_(lanes) {}
    // The longest a page is waited for now (the longer of the pause and the
    // page wait).
    void SetPageWait(std::int32_t page_wait) { page_wait_ = page_wait; }

    // A visit has ended.
    void Ended(const Visit& visit);
    // The run takes its second tries from now on.
    void SecondTries();

    std::size_t allowed() const;
    // Why lanes are held back, if they are.
    enum class Reason {
        None,
        SlowPages,            // pages came near the wait
        RetriesAfterTimeouts, // second tries after time-outs go on half the lanes
    };
    Reason reason() const;

private:
    std::size_t lanes_;
    std::size_t allowed_;
    std::int32_t page_wait_ = 0;
    std::size_t quick_in_a_row_ = 0;
    bool timeouts_ = false;
    bool second_tries_ = false;
};

} // namespace quillet

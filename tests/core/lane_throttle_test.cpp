// The lane throttle: how many lanes may be on pages at once.
#include "engine/lane_throttle.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

constexpr std::int32_t kWait = 10'000; // half is 5 s, a quarter 2.5 s

Visit Page(double seconds, VisitOutcome outcome = VisitOutcome::Loaded) {
    Visit visit;
    visit.outcome = outcome;
    visit.status = 200;
    visit.seconds = seconds;
    return visit;
}

LaneThrottle Throttle(std::size_t lanes) {
    LaneThrottle throttle(lanes);
    throttle.SetPageWait(kWait);
    return throttle;
}

void End(LaneThrottle& throttle, const std::vector<Visit>& pages) {
    for (const Visit& page : pages)
        throttle.Ended(page);
}

// A page over half the wait, or one that missed it, takes one lane out of
// use; one is always left. What a failed, stopped or replaced page took
// says nothing of the machine.
TEST(LaneThrottle, OneLaneFewerForEveryPageNearTheWait) {
    struct Case {
        Visit page;
        std::size_t allowed; // of 4, after one such page
    };
    for (const Case& c :
         {Case{Page(5.01), 3}, Case{Page(0.1, VisitOutcome::Timeout), 3}, Case{Page(5.0), 4},
          Case{Page(9, VisitOutcome::Failed), 4}, Case{Page(9, VisitOutcome::Stopped), 4},
          Case{Page(9, VisitOutcome::Replaced), 4}}) {
        LaneThrottle throttle = Throttle(4);
        throttle.Ended(c.page);
        EXPECT_EQ(throttle.allowed(), c.allowed) << c.page.seconds;
    }
    LaneThrottle throttle = Throttle(4);
    End(throttle, {Page(6), Page(6), Page(6), Page(6), Page(6)});
    EXPECT_EQ(throttle.allowed(), 1u);
    EXPECT_EQ(throttle.reason(), LaneThrottle::Reason::SlowPages);
}

// One lane more after each lane in use has had two quick pages (under a
// quarter of the wait); a middling page neither counts nor breaks the run
// of them, a slow one starts it again; never more than the lanes.
TEST(LaneThrottle, OneLaneMoreAfterTwoQuickPagesALane) {
    LaneThrottle throttle = Throttle(3);
    End(throttle, {Page(6), Page(6)});
    ASSERT_EQ(throttle.allowed(), 1u);
    End(throttle, {Page(1), Page(2.5), Page(3)});
    EXPECT_EQ(throttle.allowed(), 1u); // one quick page of two
    throttle.Ended(Page(2.49));
    EXPECT_EQ(throttle.allowed(), 2u);
    End(throttle, {Page(1), Page(1), Page(1), Page(6)});
    EXPECT_EQ(throttle.allowed(), 1u); // the slow page came before the fourth
    End(throttle, {Page(1), Page(1), Page(1), Page(1), Page(1), Page(1)});
    EXPECT_EQ(throttle.allowed(), 3u);
    End(throttle, std::vector<Visit>(20, Page(0.1)));
    EXPECT_EQ(throttle.allowed(), 3u);
    EXPECT_EQ(throttle.reason(), LaneThrottle::Reason::None);
}

// Second tries after time-outs go with half the lanes in use, at least
// one; without a time-out, or before the second tries, nothing changes.
TEST(LaneThrottle, SecondTriesAfterTimeOutsGoWithHalfTheLanes) {
    struct Case {
        std::size_t lanes;
        std::vector<Visit> pages;
        std::size_t before, after;   // allowed before and in the second tries
        LaneThrottle::Reason reason; // in the second tries
    };
    const Visit timeout = Page(10, VisitOutcome::Timeout);
    const std::vector<Visit> six_quick(6, Page(0.1));
    std::vector<Visit> recovered = {timeout};
    recovered.insert(recovered.end(), six_quick.begin(), six_quick.end());
    for (const Case& c : {Case{4, recovered, 4, 2, LaneThrottle::Reason::RetriesAfterTimeouts},
                          Case{4, {timeout}, 3, 1, LaneThrottle::Reason::SlowPages},
                          Case{3, recovered, 3, 1, LaneThrottle::Reason::RetriesAfterTimeouts},
                          Case{2, {timeout, timeout}, 1, 1, LaneThrottle::Reason::SlowPages},
                          Case{4, {Page(6)}, 3, 3, LaneThrottle::Reason::SlowPages},
                          Case{4, six_quick, 4, 4, LaneThrottle::Reason::None}}) {
        LaneThrottle throttle = Throttle(c.lanes);
        End(throttle, c.pages);
        EXPECT_EQ(throttle.allowed(), c.before) << c.lanes << " lanes";
        throttle.SecondTries();
        EXPECT_EQ(throttle.allowed(), c.after) << c.lanes << " lanes";
        EXPECT_EQ(throttle.reason(), c.reason) << c.lanes << " lanes";
    }
}

TEST(LaneThrottle, OneLaneIsNeverHeldBack) {
    LaneThrottle throttle = Throttle(1);
    End(throttle, {Page(10, VisitOutcome::Timeout), Page(9), Page(9)});
    throttle.SecondTries();
    EXPECT_EQ(throttle.allowed(), 1u);
    EXPECT_EQ(throttle.reason(), LaneThrottle::Reason::None);
}

} // namespace
} // namespace quillet

// The host slots: when each web host of a run may be asked again.
#include "engine/host_slots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Visit Answered(int status, int retry_after = -1) {
    Visit visit;
    visit.outcome = VisitOutcome::Loaded;
    visit.status = status;
    visit.retry_after = retry_after;
    return visit;
}

// The first moment from `from` on at which the slot is free, within `until`.
std::optional<std::int64_t> FirstFree(const HostSlots& slots, HostSlots::Id id, std::int64_t from,
                                      std::int64_t until) {
    for (std::int64_t t = from; t <= until; ++t)
        if (slots.Free(id, t))
            return t;
    return std::nullopt;
}

TEST(HostSlots, AHostIsOneSlotAndAnUnknownOneIsNone) {
    HostSlots slots;
    const HostSlots::Id a = slots.Of("a.example");
    const HostSlots::Id b = slots.Of("b.example");
    EXPECT_NE(a, b);
    EXPECT_EQ(slots.Of("a.example"), a);
    EXPECT_EQ(slots.Find("b.example"), b);
    EXPECT_EQ(slots.Find("c.example"), std::nullopt);
    EXPECT_EQ(slots.name(b), "b.example");
    EXPECT_TRUE(slots.Free(a, 0)); // never asked
}

// The pause counts from the last request; with several lanes a host gets
// 250 ms more, so that the lanes' uneven starts never bring two requests
// closer than the pause. No pause means no margin either.
TEST(HostSlots, ThePauseAndTheSeveralLanesMargin) {
    struct Case {
        std::int32_t pause;
        std::size_t lanes;
        std::int64_t free_at; // asked at 100, done at 150
    };
    for (const Case& c : {Case{1000, 1, 1100}, Case{1000, 2, 1350}, Case{1000, 8, 1350},
                          Case{0, 4, 150}, Case{-20, 4, 150}, Case{1, 3, 351}}) {
        HostSlots slots;
        slots.SetPause(c.pause);
        slots.SetLanes(c.lanes);
        const HostSlots::Id id = slots.Of("h.example");
        slots.Asked(id, 100);
        EXPECT_FALSE(slots.Free(id, 100));
        EXPECT_TRUE(slots.busy(id));
        const Visit ok = Answered(200);
        slots.Done(id, &ok, 150);
        EXPECT_EQ(FirstFree(slots, id, 150, 5000), c.free_at)
            << "pause " << c.pause << " lanes " << c.lanes;
    }
}

// Through proxies, a host gets the margin only where lanes share one: one
// lane a proxy keeps its rhythm through it. Once a proxy has been set
// aside, lanes have moved between proxies: the margin holds from then on.
TEST(HostSlots, TheMarginThroughProxiesIsForLanesThatShareOne) {
    struct Case {
        std::size_t lanes, exits;
        bool one_set_aside;   // and open again before the host is asked
        std::int64_t free_at; // asked at 100 through exit 1, done at 150
    };
    for (const Case& c : {Case{4, 4, false, 1100}, Case{2, 4, false, 1100}, Case{5, 4, false, 1350},
                          Case{4, 4, true, 1350}, Case{1, 4, true, 1100}}) {
        HostSlots slots;
        slots.SetPause(1000);
        slots.SetLanes(c.lanes);
        slots.SetExits(c.exits);
        if (c.one_set_aside) {
            slots.SetOpen(3, false, 0);
            slots.SetOpen(3, true, 50);
        }
        const HostSlots::Id id = slots.Of("h.example");
        slots.Asked(id, 100, 1);
        const Visit ok = Answered(200);
        slots.Done(id, &ok, 150, 1);
        std::optional<std::int64_t> free_at;
        for (std::int64_t t = 150; t <= 5000 && !free_at; ++t)
            if (slots.Free(id, t, 1))
                free_at = t;
        EXPECT_EQ(free_at, c.free_at) << c.lanes << " lanes, " << c.exits << " exits"
                                      << (c.one_set_aside ? ", one set aside" : "");
        EXPECT_TRUE(slots.Free(id, 150, 2)); // through another, at once
    }
}

TEST(HostSlots, AHostStaysBusyUntilItsLastLaneIsDone) {
    HostSlots slots;
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0);
    slots.Asked(id, 0);
    slots.Done(id, nullptr, 10);
    EXPECT_FALSE(slots.Free(id, 10));
    slots.Done(id, nullptr, 20);
    EXPECT_TRUE(slots.Free(id, 20));
    slots.Done(id, nullptr, 30); // a stray end does not make it owe lanes
    EXPECT_TRUE(slots.Free(id, 30));
    slots.Asked(id, 40);
    EXPECT_FALSE(slots.Free(id, 40));
    slots.Done(id, nullptr, 50);
    EXPECT_TRUE(slots.Free(id, 50));
}

// A 429 or 503 with Retry-After holds the host for every lane, ten minutes
// at most; a later, shorter wait does not cut a longer one short.
TEST(HostSlots, RetryAfterHoldsTheHost) {
    struct Case {
        Visit answer;
        std::int64_t free_at; // done at 1000, no pause
    };
    for (const Case& c : {Case{Answered(429, 2), 3000}, Case{Answered(503, 5), 6000},
                          Case{Answered(429, 3600), 601'000}, Case{Answered(429), 1000},
                          Case{Answered(500, 7), 1000}, Case{Answered(200, 7), 1000}}) {
        HostSlots slots;
        const HostSlots::Id id = slots.Of("h.example");
        slots.Asked(id, 900);
        slots.Done(id, &c.answer, 1000);
        if (c.free_at > 1000) {
            EXPECT_FALSE(slots.Free(id, c.free_at - 1)) << c.answer.status;
        }
        EXPECT_TRUE(slots.Free(id, c.free_at)) << c.answer.status;
    }
    HostSlots slots;
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0);
    slots.Asked(id, 0);
    const Visit longer = Answered(429, 10);
    const Visit shorter = Answered(429, 1);
    slots.Done(id, &longer, 0);
    slots.Done(id, &shorter, 0);
    EXPECT_FALSE(slots.Free(id, 9999));
    EXPECT_TRUE(slots.Free(id, 10'000));
}

TEST(HostSlots, AWatchedSlotIsToldWhenFreeAndOnlyOnce) {
    HostSlots slots;
    slots.SetPause(1000);
    const HostSlots::Id watched = slots.Of("w.example");
    const HostSlots::Id other = slots.Of("o.example");
    for (const HostSlots::Id id : {watched, other}) {
        slots.Asked(id, 0);
        slots.Done(id, nullptr, 0);
    }
    slots.Watch(watched, 0);
    slots.Watch(watched, 0); // twice is once
    EXPECT_THAT(slots.Freed(999), IsEmpty());
    EXPECT_THAT(slots.Freed(1000), ElementsAre(watched)); // the other is not watched
    EXPECT_THAT(slots.Freed(5000), IsEmpty());
    // Watched again once free: told at the next look.
    slots.Watch(watched, 5000);
    EXPECT_THAT(slots.Freed(5000), ElementsAre(watched));
}

// Watched while a lane is on it: the lane's end tells it, and the queue of
// rests, where it may still stand, does not tell it a second time.
TEST(HostSlots, ASlotFreedByItsLaneIsToldOnce) {
    HostSlots slots;
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0);
    slots.Done(id, nullptr, 0);
    slots.Watch(id, 0); // free already: queued to be told
    slots.Asked(id, 0);
    slots.Watch(id, 0);
    slots.Done(id, nullptr, 10);
    EXPECT_THAT(slots.Freed(10), ElementsAre(id));
    EXPECT_THAT(slots.Freed(20), IsEmpty());
}

TEST(HostSlots, APauseChangedMeanwhileMovesWhenASlotIsFree) {
    HostSlots slots;
    slots.SetPause(3000);
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0);
    slots.Done(id, nullptr, 0);
    slots.Watch(id, 0);
    EXPECT_EQ(slots.NextFree(), 3000);
    slots.SetPause(500); // shorter: the rest ends sooner
    EXPECT_EQ(slots.NextFree(), 500);
    EXPECT_THAT(slots.Freed(499), IsEmpty());
    slots.SetPause(2000); // longer again: found resting, it rests on
    EXPECT_THAT(slots.Freed(500), IsEmpty());
    EXPECT_EQ(slots.NextFree(), 2000);
    EXPECT_THAT(slots.Freed(2000), ElementsAre(id));
    EXPECT_EQ(slots.NextFree(), std::nullopt);
}

TEST(HostSlots, NextFreeIsTheFirstRestToEndAndSkipsABusyHost) {
    HostSlots slots;
    EXPECT_EQ(slots.NextFree(), std::nullopt);
    slots.SetPause(1000);
    const HostSlots::Id early = slots.Of("early.example");
    const HostSlots::Id late = slots.Of("late.example");
    slots.Asked(late, 500);
    slots.Done(late, nullptr, 500);
    slots.Asked(early, 100);
    slots.Done(early, nullptr, 100);
    // Not watched: it may wake the run once, for nothing.
    EXPECT_EQ(slots.NextFree(), 1100);
    slots.Asked(early, 1100); // a lane is on it: its end queues it again
    EXPECT_EQ(slots.NextFree(), 1500);
    slots.Done(early, nullptr, 1200);
    EXPECT_EQ(slots.NextFree(), 1500);
    EXPECT_THAT(slots.Freed(1500), IsEmpty());
    EXPECT_EQ(slots.NextFree(), 2100);
}

// Through several exits (proxies) a host is asked by one lane at a time
// and the pause apart on each, and at once on different ones; a wait it
// asks for holds the exit it was asked through.
TEST(HostSlots, EachExitHasItsOwnPauseLaneAndWait) {
    HostSlots slots;
    slots.SetExits(3);
    slots.SetPause(1000);
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0, 0);
    EXPECT_FALSE(slots.Free(id, 0, 0));
    EXPECT_TRUE(slots.Free(id, 0, 1));
    EXPECT_TRUE(slots.FreeThroughAny(id, 0));
    slots.Asked(id, 0, 1);
    slots.Asked(id, 0, 2);
    EXPECT_FALSE(slots.FreeThroughAny(id, 0));
    const Visit wait = Answered(429, 5);
    slots.Done(id, &wait, 100, 1);
    slots.Done(id, nullptr, 100, 0);
    slots.Done(id, nullptr, 100, 2);
    EXPECT_EQ(FirstFree(slots, id, 100, 10'000), 1000); // exit 0
    EXPECT_FALSE(slots.Free(id, 5099, 1));
    EXPECT_TRUE(slots.Free(id, 5100, 1));
    EXPECT_TRUE(slots.Free(id, 1000, 2));
    EXPECT_TRUE(slots.Free(slots.Of("other.example"), 0, 1)); // never asked
}

// What waits for a host is told when it is free through any open exit: by
// a lane's end, or by its rest's end; an exit set aside frees nothing
// until it is open again.
TEST(HostSlots, AWatchedHostIsFreedThroughAnyOpenExit) {
    HostSlots slots;
    slots.SetExits(2);
    slots.SetPause(1000);
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0, 0);
    slots.Asked(id, 0, 1);
    slots.Watch(id, 0);
    slots.Done(id, nullptr, 200, 1);
    EXPECT_EQ(slots.NextFree(), 1000);
    EXPECT_THAT(slots.Freed(999), IsEmpty());
    EXPECT_THAT(slots.Freed(1000), ElementsAre(id));

    slots.Asked(id, 1000, 1);
    slots.Done(id, nullptr, 1100, 1);
    slots.SetOpen(1, false, 1100);
    slots.Watch(id, 1100); // exit 0 still busy, exit 1 set aside
    EXPECT_FALSE(slots.FreeThroughAny(id, 5000));
    EXPECT_EQ(slots.NextFree(), std::nullopt);
    EXPECT_THAT(slots.Freed(5000), IsEmpty());
    slots.SetOpen(1, true, 5000);
    EXPECT_THAT(slots.Freed(5000), ElementsAre(id));
    slots.Done(id, nullptr, 5000, 0); // nothing waits any more
    EXPECT_THAT(slots.Freed(7000), IsEmpty());
}

// A host never asked through an exit is free there, and an exit opened
// again frees the hosts waiting that it never went to.
TEST(HostSlots, AnExitOpenedAgainFreesWhatWaitsForIt) {
    HostSlots slots;
    slots.SetExits(2);
    slots.SetOpen(1, false, 0);
    const HostSlots::Id id = slots.Of("h.example");
    slots.Asked(id, 0, 0);
    EXPECT_FALSE(slots.FreeThroughAny(id, 0));
    slots.Watch(id, 0);
    slots.SetOpen(1, true, 10);
    EXPECT_TRUE(slots.FreeThroughAny(id, 10));
    EXPECT_THAT(slots.Freed(10), ElementsAre(id));
}

TEST(RunClock, CountsOnAcrossTheTickWrapAndBackALittle) {
    RunClock clock;
    const std::uint32_t start = std::numeric_limits<std::uint32_t>::max() - 99;
    EXPECT_EQ(clock(start), 0);
    EXPECT_EQ(clock(start + 50), 50);
    EXPECT_EQ(clock(start + 300), 300); // past the wrap
    EXPECT_EQ(clock(start + 290), 290); // read a little earlier
    EXPECT_EQ(clock(start + 400), 400);
}

} // namespace
} // namespace quillet

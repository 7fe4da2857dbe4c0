// The second tries a run owes.
#include "engine/second_tries_owed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;

// The defaults, status 0 and retry_after -1, are for visits that bring neither a status nor a
// requested wait.
Visit Ended(VisitOutcome outcome, int status = 0, int retry_after = -1) {
    Visit visit;
    visit.outcome = outcome;
    visit.status = status;
    visit.retry_after = retry_after;
    visit.service_template = u"https://h.example/site.ru";
    return visit;
}

// Owed at 1000: when each may go, or none owed.
TEST(SecondTriesOwed, WhatIsOwedASecondTryAndWhenItMayGo) {
    struct Case {
        Visit first;
        // Empty when no second try is owed; otherwise the earliest time in milliseconds, on the
        // same clock as the 1000 given to Owe.
        std::optional<std::int64_t> not_before;
    };
    // The wait is in seconds and counts for 503 and 429, not for 500: 1000 + 30 * 1000 = 31000,
    // and 1000 + 2 * 1000 = 3000. A wait of 86400 s is cut to 600 s, which gives 1000 + 600000 =
    // 601000.
    for (const Case& c :
         {Case{Ended(VisitOutcome::Loaded, 200), std::nullopt},
          Case{Ended(VisitOutcome::Loaded, 404), std::nullopt},
          Case{Ended(VisitOutcome::Stopped), std::nullopt}, Case{Ended(VisitOutcome::Failed), 1000},
          Case{Ended(VisitOutcome::Timeout), 1000}, Case{Ended(VisitOutcome::Loaded, 500), 1000},
          Case{Ended(VisitOutcome::Loaded, 500, 30), 1000},
          Case{Ended(VisitOutcome::Loaded, 503, 30), 31'000},
          Case{Ended(VisitOutcome::Loaded, 429, 2), 3000},
          Case{Ended(VisitOutcome::Loaded, 429, 86'400), 601'000}}) {
        // A new object for each case, so added() can be only 0 or 1 here.
        SecondTriesOwed owed(true);
        const auto retry = owed.Owe({4, 2}, "h.example", c.first, 1000);
        ASSERT_EQ(retry.has_value(), c.not_before.has_value()) << c.first.status;
        EXPECT_EQ(owed.added(), retry ? 1u : 0u);
        if (!retry)
            continue;
        EXPECT_EQ(retry->not_before, *c.not_before) << c.first.status;
        EXPECT_EQ(retry->key, (PairKey{4, 2}));
        // The retry carries indexes into texts() and hosts(), not the strings themselves.
        EXPECT_EQ(owed.texts()[retry->text], c.first.service_template);
        EXPECT_EQ(owed.hosts()[retry->host], "h.example");
    }
}

// They go in run order, whatever order the first tries ended in; one made
// before the break is marked so once.
TEST(SecondTriesOwed, KeptUntilTheyStartThenInRunOrder) {
    SecondTriesOwed owed(true);
    const Visit failed = Ended(VisitOutcome::Failed);
    for (const PairKey& key : {PairKey{2, 0}, PairKey{0, 3}, PairKey{1, 1}, PairKey{0, 1}})
        owed.Keep(*owed.Owe(key, "h.example", failed, 0));
    EXPECT_EQ(owed.untaken(), 4u);
    // The 2 picks (1, 1), which is at index 2 both in the order kept and in run order. The
    // repeated call returns false and leaves untaken() at 3.
    EXPECT_TRUE(owed.MadeBefore(2));
    EXPECT_FALSE(owed.MadeBefore(2));
    EXPECT_EQ(owed.untaken(), 3u);
    EXPECT_FALSE(owed.started());
    std::vector<PairKey> order;
    std::vector<bool> done;
    // Start still hands out the entry marked done, so the caller has to look at the flag: four
    // come out though three are untaken.
    for (const SecondTry& retry : owed.Start()) {
        order.push_back(retry.key);
        done.push_back(retry.done);
    }
    EXPECT_TRUE(owed.started());
    EXPECT_THAT(order, ElementsAre(PairKey{0, 1}, PairKey{0, 3}, PairKey{1, 1}, PairKey{2, 0}));
    EXPECT_THAT(done, ElementsAre(false, false, true, false));
    owed.Taken();
    EXPECT_EQ(owed.untaken(), 2u);
    // Unlike untaken(), this total does not go down when a try is taken or marked as made.
    EXPECT_EQ(owed.added(), 4u);
    // The template and the host of every one are held once.
    EXPECT_EQ(owed.texts().size(), 1u);
    EXPECT_EQ(owed.hosts().size(), 1u);
}

TEST(SecondTriesOwed, AWaitEndsInTheOrderOfWakeTimesEachOnce) {
    SecondTriesOwed owed(true);
    EXPECT_EQ(owed.NextWake(), std::nullopt);
    owed.Snooze(5000, 1);
    owed.Snooze(2000, 2);
    // Same wake time as id 2 but snoozed after it: the tie is settled by id, so 0 wakes first.
    owed.Snooze(2000, 0);
    EXPECT_EQ(owed.NextWake(), 2000);
    std::vector<std::uint32_t> woken;
    const auto wake = [&](std::uint32_t id) { woken.push_back(id); };
    owed.WakeDue(1999, wake);
    EXPECT_TRUE(woken.empty());
    owed.WakeDue(4999, wake);
    EXPECT_THAT(woken, ElementsAre(0u, 2u));
    EXPECT_EQ(owed.NextWake(), 5000);
    owed.WakeDue(9000, wake);
    // A second call at the same time wakes nothing, as the first one removed what was due.
    owed.WakeDue(9000, wake);
    EXPECT_THAT(woken, ElementsAre(0u, 2u, 1u));
    EXPECT_EQ(owed.NextWake(), std::nullopt);
}

} // namespace
} // namespace quillet

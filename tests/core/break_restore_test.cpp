// The restore of a run after a break.
#include "engine/break_restore.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

TEST(BreakRestore, AFirstTryToldTwiceCountsOnce) {
    BreakRestore restore;
    EXPECT_TRUE(restore.restoring());
    EXPECT_TRUE(restore.FirstTry({0, 1}));
    EXPECT_TRUE(restore.FirstTry({1, 0}));
    EXPECT_FALSE(restore.FirstTry({0, 1}));
    // A domain and a service are not taken for each other.
    EXPECT_TRUE(restore.FirstTry({1, 1}));
    restore.End();
    EXPECT_FALSE(restore.restoring());
}

TEST(BreakRestore, ASecondTryToldFindsTheOneOwedUntilTheyGoToTheirLines) {
    BreakRestore restore;
    restore.Owed({2, 3}, 5);
    restore.Owed({0, 0}, 0);
    EXPECT_EQ(restore.OwedAt({2, 3}), 5u);
    EXPECT_EQ(restore.OwedAt({0, 0}), 0u);
    EXPECT_EQ(restore.OwedAt({3, 2}), std::nullopt);
    restore.ForgetOwed();
    EXPECT_EQ(restore.OwedAt({2, 3}), std::nullopt);
    restore.Owed({1, 1}, 2);
    restore.End();
    EXPECT_EQ(restore.OwedAt({1, 1}), std::nullopt);
}

// Told in any order, found as a line walks in run order; each line has its
// own, and a line told of nothing has nothing done.
TEST(BreakRestore, ALineWalksPastThePairsDoneBeforeTheBreak) {
    BreakRestore restore;
    for (const PairKey& key : {PairKey{3, 0}, PairKey{0, 2}, PairKey{1, 0}, PairKey{0, 0}})
        restore.Done(2, key);
    restore.Done(0, {0, 1});
    EXPECT_TRUE(restore.SortLines());
    EXPECT_FALSE(restore.SortLines()); // nothing told since
    std::vector<PairKey> done;
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t s : {0u, 2u})
            if (restore.Has(2, {d, s}))
                done.push_back({d, s});
    EXPECT_EQ(done, (std::vector<PairKey>{{0, 0}, {0, 2}, {1, 0}, {3, 0}}));
    EXPECT_FALSE(restore.Has(1, {0, 1}));
    EXPECT_TRUE(restore.Has(0, {0, 1}));
    EXPECT_FALSE(restore.Has(7, {0, 1}));
    restore.ClearLines();
    EXPECT_FALSE(restore.Has(0, {0, 1}));
}

} // namespace
} // namespace quillet

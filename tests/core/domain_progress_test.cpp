// Domain progress: each domain's pairs done and the run's first tries.
#include "engine/domain_progress.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

void FirstTries(DomainProgress& progress, std::size_t domain, int count) {
    for (int i = 0; i < count; ++i) {
        progress.TakeFirst(domain);
        progress.FirstDone(domain);
    }
}

// The list changes once domain 0 has begun: it keeps its three services,
// the domains no line has reached count the new list's two.
TEST(DomainProgress, ABegunDomainKeepsItsNumberOfServices) {
    DomainProgress progress(4);
    // Counted twice before the run starts (hosts, then a shard's share):
    // the last count holds, not both.
    progress.CountFromFresh(5, 0);
    progress.CountFromFresh(3, 0);
    EXPECT_EQ(progress.first_total(), 12u);
    progress.Touch(0);
    progress.TakeFirst(0);
    EXPECT_EQ(progress.fresh(), 1u);
    progress.CountFromFresh(2, 0);
    EXPECT_EQ(progress.first_total(), 3u + 3 * 2u);
    EXPECT_EQ(progress.CountOf(0).places, 3u);
    EXPECT_EQ(progress.CountOf(3).places, 2u);
    progress.FirstDone(0);
    FirstTries(progress, 0, 1);
    EXPECT_FALSE(progress.FirstTriesDone(0));
    FirstTries(progress, 0, 1);
    EXPECT_TRUE(progress.FirstTriesDone(0));
    FirstTries(progress, 1, 2);
    EXPECT_TRUE(progress.FirstTriesDone(1));
}

// Places that are another shard's for every domain are done for this one;
// a pair passed as another shard's does not begin its domain, one the list
// no longer reaches does.
TEST(DomainProgress, ForeignPlacesAndPairsPassedOver) {
    DomainProgress progress(2);
    progress.CountFromFresh(4, 1);
    EXPECT_EQ(progress.first_total(), 6u);
    for (int i = 0; i < 3; ++i)
        progress.PassForeign(0);
    EXPECT_TRUE(progress.FirstTriesDone(0));
    EXPECT_FALSE(progress.Started(0));
    progress.PassOver(1);
    EXPECT_TRUE(progress.Started(1));
    EXPECT_FALSE(progress.AllFirstTaken());
    FirstTries(progress, 1, 2);
    EXPECT_TRUE(progress.AllFirstTaken());
    EXPECT_TRUE(progress.AllFirstDone());
}

TEST(DomainProgress, ADomainIsFinishedOnceItsSecondTriesAreDone) {
    DomainProgress progress(3);
    progress.CountFromFresh(1, 0);
    progress.Restored(2); // done before the break, ahead of the others
    EXPECT_EQ(progress.fresh(), 3u);
    EXPECT_TRUE(progress.Started(2));
    EXPECT_TRUE(progress.Finished(2));
    FirstTries(progress, 0, 1);
    progress.OweSecondTry(0);
    EXPECT_TRUE(progress.FirstTriesDone(0));
    EXPECT_FALSE(progress.Finished(0));
    progress.SecondTryEnded(0);
    EXPECT_TRUE(progress.Finished(0));
    EXPECT_FALSE(progress.AllFirstDone());
}

TEST(DomainProgress, ARoundOfSecondTriesAloneHasNoFirstTries) {
    DomainProgress progress(1);
    progress.CountFromFresh(3, 0);
    progress.CountNone();
    EXPECT_EQ(progress.first_total(), 0u);
    EXPECT_TRUE(progress.AllFirstDone());
    EXPECT_TRUE(progress.FirstTriesDone(0));
}

} // namespace
} // namespace quillet

// The ready set: which waiting pair a free lane takes.
#include "engine/ready_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;

Candidate At(std::size_t domain, std::size_t service) {
    Candidate c;
    c.key = {domain, service};
    return c;
}

std::vector<PairKey> TakeAll(ReadySet& set) {
    std::vector<PairKey> taken;
    while (const auto id = set.Next())
        taken.push_back(set[*id].key);
    return taken;
}

// Run order whatever order they became ready in, each once however often
// it was made ready.
TEST(ReadySet, ALaneTakesTheFirstReadyPairInRunOrder) {
    ReadySet set;
    const std::uint32_t late = set.Add(At(2, 0));
    const std::uint32_t early = set.Add(At(0, 5));
    const std::uint32_t middle = set.Add(At(1, 3));
    const std::uint32_t waits = set.Add(At(0, 1)); // added, never ready
    set.Ready(late);
    set.Ready(middle);
    set.Ready(early);
    set.Ready(middle);
    EXPECT_THAT(TakeAll(set), ElementsAre(PairKey{0, 5}, PairKey{1, 3}, PairKey{2, 0}));
    // Taken off the ready order, still waiting until dropped.
    EXPECT_EQ(set.FirstWaiting(), waits);
    set.Drop(waits);
    EXPECT_EQ(set.FirstWaiting(), early);
}

// A line's head becomes its next pair under the same number; a dropped
// number is given to the next candidate.
TEST(ReadySet, NumbersAreKeptForAHeadAndUsedAgainOnceDropped) {
    ReadySet set;
    const std::uint32_t head = set.Add(At(0, 0));
    set.Ready(head);
    set.Unlist(head);
    EXPECT_EQ(set.Next(), std::nullopt);
    EXPECT_EQ(set.FirstWaiting(), std::nullopt);
    set.Put(head, At(0, 1));
    set.Ready(head);
    EXPECT_EQ(set.Next(), head);
    EXPECT_EQ(set[head].key, (PairKey{0, 1}));
    const std::uint32_t apart = set.Add(At(3, 3));
    set.Drop(apart);
    EXPECT_EQ(set[apart].key, PairKey{}); // nothing left of it
    EXPECT_EQ(set.Add(At(4, 4)), apart);
}

TEST(ReadySet, WhatWaitsForAHostIsReadyWhenItsSlotIsFreedOnce) {
    ReadySet set;
    const std::uint32_t a = set.Add(At(1, 0));
    const std::uint32_t b = set.Add(At(0, 2));
    const std::uint32_t other = set.Add(At(0, 0));
    set.ParkOnHost(7, a);
    set.ParkOnHost(7, b);
    set.ParkOnHost(8, other);
    set.HostFreed(9);
    EXPECT_EQ(set.Next(), std::nullopt);
    set.HostFreed(7);
    EXPECT_THAT(TakeAll(set), ElementsAre(PairKey{0, 2}, PairKey{1, 0}));
    set.HostFreed(7); // told already
    EXPECT_EQ(set.Next(), std::nullopt);
    set.Clear();
    set.HostFreed(8); // forgotten with the candidates
    EXPECT_EQ(set.Next(), std::nullopt);
    EXPECT_EQ(set.FirstWaiting(), std::nullopt);
}

TEST(ReadySet, EveryWaitingCandidateInRunOrder) {
    ReadySet set;
    set.Ready(set.Add(At(1, 1)));
    set.Add(At(0, 4));
    set.Add(At(1, 0));
    std::vector<PairKey> waiting;
    set.ForEachWaiting([&](const PairKey& key, std::uint32_t id) {
        EXPECT_EQ(set[id].key, key);
        waiting.push_back(key);
    });
    EXPECT_THAT(waiting, ElementsAre(PairKey{0, 4}, PairKey{1, 0}, PairKey{1, 1}));
}

} // namespace
} // namespace quillet

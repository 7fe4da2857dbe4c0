// The visit schedule: which pair a free lane takes, and what is done.
#include "runs/visit_schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace quillet {
namespace {

using ::testing::ElementsAre;

// Four lanes over a schedule: each round the oldest lane finishes and every
// free lane takes a pair. Returns the pairs in the order they were taken.
std::vector<std::pair<std::size_t, std::size_t>>
RunFourLanes(std::size_t domains, const std::vector<std::u16string>& templates) {
    StringList list;
    for (const auto& t : templates)
        list.Add(t);
    VisitSchedule schedule(domains, list, false);
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::vector<VisitPair> running;
    std::multiset<std::u16string> busy;
    // Four lanes; each round the oldest lane finishes and all free lanes take.
    for (int round = 0; round < 100 && !(schedule.AllTaken() && running.empty()); ++round) {
        while (running.size() < 4) {
            const auto next = schedule.Take(0);
            if (!next)
                break;
            const VisitPair* pair = &next->pair;
            EXPECT_EQ(busy.count(templates[pair->service]), 0u) << "two lanes on one template";
            busy.insert(templates[pair->service]);
            running.push_back(*pair);
            taken.emplace_back(pair->domain, pair->service);
        }
        EXPECT_FALSE(running.empty());
        if (running.empty())
            break;
        schedule.Done(running.front(), nullptr, 0);
        busy.erase(busy.find(templates[running.front().service]));
        running.erase(running.begin());
    }
    for (std::size_t d = 0; d < domains; ++d)
        EXPECT_TRUE(schedule.Finished(d));
    return taken;
}

TEST(VisitSchedule, EveryPairOnceInListOrderAndNeverTwoLanesOnATemplate) {
    for (const std::vector<std::u16string>& templates :
         {std::vector<std::u16string>{u"t0", u"t1", u"t2", u"t3"},
          // "t1" stands twice: one service, which waits for itself.
          std::vector<std::u16string>{u"t0", u"t1", u"t2", u"t1"}}) {
        const auto taken = RunFourLanes(3, templates);
        std::set<std::pair<std::size_t, std::size_t>> unique(taken.begin(), taken.end());
        EXPECT_EQ(taken.size(), 12u);
        EXPECT_EQ(unique.size(), 12u);
        if (templates[3] == u"t1")
            continue; // order gives way to the busy service there
        // Each domain's services come in list order.
        for (std::size_t d = 0; d < 3; ++d) {
            std::vector<std::size_t> order;
            for (const auto& [domain, service] : taken)
                if (domain == d)
                    order.push_back(service);
            EXPECT_THAT(order, ElementsAre(0u, 1u, 2u, 3u)) << "domain " << d;
        }
    }
}

TEST(VisitSchedule, ALaneFreedByAFastPageTakesTheNextPair) {
    const StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule(2, list, false);
    const auto first = schedule.Take(0);  // (0, a)
    const auto second = schedule.Take(0); // (0, b)
    ASSERT_TRUE(first && second);
    schedule.Done(second->pair, nullptr, 0); // b was fast
    const auto next = schedule.Take(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pair.domain, 0u);
    EXPECT_EQ(next->pair.service, 2u); // (0, c): the next in list order
    const auto then = schedule.Take(0);
    ASSERT_TRUE(then);
    EXPECT_EQ(then->pair.domain, 1u);
    EXPECT_EQ(then->pair.service, 1u); // (1, a) waits for a: (1, b) goes first
    EXPECT_FALSE(schedule.Take(0));    // a and c are busy, b of domain 1 is taken
}

// Visits every pair as one lane would: take, then done at once.
std::vector<std::pair<std::size_t, std::u16string>> TakeAll(VisitSchedule& schedule) {
    std::vector<std::pair<std::size_t, std::u16string>> taken;
    while (const auto next = schedule.Take(0)) {
        taken.emplace_back(next->pair.domain, next->service_template);
        schedule.Done(next->pair, nullptr, 0);
    }
    return taken;
}

TEST(VisitSchedule, TheListInUseIsReadAsTheRunGoes) {
    StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule(3, list, false);
    const auto first = schedule.Take(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->service_template, u"a");
    // The list changes under the run (a mode switch): the domain keeps its
    // number of services, and the places the new list no longer reaches are
    // passed over; the next domain walks the new list in full.
    list = StringList{u"m", u"n"};
    schedule.Done(first->pair, nullptr, 0);
    using Taken = std::pair<std::size_t, std::u16string>;
    EXPECT_THAT(TakeAll(schedule), ElementsAre(Taken{0, u"n"}, Taken{1, u"m"}, Taken{1, u"n"},
                                               Taken{2, u"m"}, Taken{2, u"n"}));
    for (std::size_t d = 0; d < 3; ++d)
        EXPECT_TRUE(schedule.Finished(d) && schedule.Started(d)) << d;
    EXPECT_TRUE(schedule.AllTaken());
}

TEST(VisitSchedule, ADomainThatStartsWithAnEmptyListHasNothingToVisit) {
    StringList list{u"a"};
    VisitSchedule schedule(2, list, false);
    const auto first = schedule.Take(0);
    ASSERT_TRUE(first);
    list.Clear();
    schedule.Done(first->pair, nullptr, 0);
    EXPECT_FALSE(schedule.Take(0));
    EXPECT_TRUE(schedule.AllTaken());
    EXPECT_TRUE(schedule.Finished(1));
    EXPECT_FALSE(schedule.Started(1)); // no report for it
}

TEST(VisitSchedule, OneServiceIsOnePairAtItsPlace) {
    const StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule = VisitSchedule::OneService(list, 1);
    const auto only = schedule.Take(0);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->pair.service, 1u);
    EXPECT_EQ(only->service_template, u"b");
    EXPECT_FALSE(schedule.Take(0));
    EXPECT_FALSE(schedule.Finished(0));
    schedule.Done(only->pair, nullptr, 0);
    EXPECT_TRUE(schedule.Finished(0));
}

} // namespace
} // namespace quillet

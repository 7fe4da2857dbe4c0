// The lane driver alone: lanes on stand-in browsers, driven from a schedule
// with its host slots, the way every run drives them.
#include "engine/lane_driver.h"

#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "lists/substitution.h"
#include "support/lane_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using Drive = testing::LaneDrive;

TEST(LaneDriver, OneLaneAsksOnePageAtATimeEachFollowedByItsPause) {
    Drive drive(1, {u"a.ru"},
                {u"https://h1/site.ru", u"https://h2/site.ru", u"https://h3/site.ru"});
    drive.pause = 1000;
    drive.web->load_time = 300;
    drive.Run();
    std::vector<std::uint64_t> at;
    for (const auto& r : drive.requests())
        at.push_back(r.at);
    // The pause counts from the request: a page shorter than it waits out
    // the rest.
    EXPECT_THAT(at, ElementsAre(0u, 1000u, 2000u));
    ASSERT_EQ(drive.ended.size(), 3u);
    for (const auto& e : drive.ended)
        EXPECT_EQ(e.outcome, VisitOutcome::Loaded);
}

TEST(LaneDriver, LanesGoSideBySideButAHostNeverHasTwoAtOnce) {
    // Two templates on one host, one on another: three lanes, two hosts.
    Drive drive(3, {u"a.ru", u"b.ru"},
                {u"https://same/x/site.ru", u"https://same/y/site.ru", u"https://other/site.ru"});
    drive.pause = 500;
    drive.web->load_time = 400;
    drive.Run();
    const auto requests = drive.requests();
    ASSERT_EQ(requests.size(), 6u);
    // Requests to one host stay the pause apart, and its margin with
    // several lanes; the other host goes meanwhile.
    std::vector<std::uint64_t> same, other;
    for (const auto& r : requests)
        (r.url.find(u"//same/") != std::u16string::npos ? same : other).push_back(r.at);
    ASSERT_EQ(same.size(), 4u);
    for (std::size_t i = 1; i < same.size(); ++i)
        EXPECT_GE(same[i] - same[i - 1], 500u) << i;
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other.front(), 0u) << "the second host waits for nobody";
}

TEST(LaneDriver, APageThatNeverEndsIsGivenUpAtTheLongerOfThePauseAndTheWait) {
    for (const std::int32_t pause : {0, 45'000}) {
        Drive drive(1, {u"a.ru"}, {u"https://hang/site.ru", u"https://next/site.ru"});
        drive.pause = pause;
        drive.rules.page_wait = 30'000;
        drive.web->load_times[u"https://hang/a.ru"] = 10'000'000;
        drive.Run({2, true}); // first tries only
        const auto requests = drive.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].at, static_cast<std::uint64_t>(std::max(pause, 30'000))) << pause;
        EXPECT_EQ(drive.browsers[0]->give_ups, 1) << pause;
        EXPECT_EQ(drive.ended.front().outcome, VisitOutcome::Timeout) << pause;
    }
}

TEST(LaneDriver, StopEndsEveryPageInProgressAsStopped) {
    Drive drive(2, {u"a.ru"},
                {u"https://h1/site.ru", u"https://h2/site.ru", u"https://h3/site.ru"});
    drive.web->load_time = 5000;
    drive.loop.post(1000, [&] { drive.stop = true; });
    drive.Run();
    ASSERT_EQ(drive.requests().size(), 2u) << "nothing is asked after the stop";
    ASSERT_EQ(drive.ended.size(), 2u);
    for (const auto& e : drive.ended)
        EXPECT_EQ(e.outcome, VisitOutcome::Stopped);
    for (const auto& b : drive.browsers)
        EXPECT_EQ(b->stops, 1);
}

TEST(LaneDriver, ARefusedRequestIsToldAndTheRunGoesOnOrEndsTheRun) {
    {
        Drive drive(1, {u"a.ru"}, {u"https://h1/site.ru", u"https://h2/site.ru"});
        int refused = 0;
        drive.rules.refused = [&] {
            ++refused;
            drive.browsers[0]->fail_requests = false; // only the first
        };
        drive.browsers[0]->fail_requests = true;
        drive.Run();
        EXPECT_EQ(refused, 1);
        ASSERT_EQ(drive.requests().size(), 1u);
        EXPECT_EQ(drive.requests()[0].url, u"https://h2/a.ru");
    }
    {
        Drive drive(1, {u"a.ru"}, {u"https://h1/site.ru"});
        drive.browsers[0]->fail_requests = true;
        EXPECT_THROW(drive.Run(), Error);
    }
}

TEST(LaneDriver, APagesLookComesAfterItsEndWithoutHoldingTheLane) {
    Drive drive(1, {u"a.ru"},
                {u"https://h1/site.ru", u"https://h2/site.ru", u"https://h3/site.ru"});
    drive.web->load_time = 100;
    drive.web->look_delay = 30;
    drive.rules.question = [](const std::u16string&, const Visit&) {
        PageQuestion question;
        question.look = true;
        return question;
    };
    for (int s = 1; s <= 3; ++s)
        drive.web->looks[u"https://h" + std::u16string(1, static_cast<char16_t>(u'0' + s)) +
                         u"/a.ru"] = {0x1111ull * static_cast<std::uint64_t>(s), false};
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> told; // when, which look
    drive.events.ended = [&](std::size_t, VisitId id) {
        told.push_back({drive.loop.elapsed(), drive.record[id].look});
    };
    drive.Run();
    std::vector<std::uint64_t> at;
    for (const auto& r : drive.requests())
        at.push_back(r.at);
    // Each next page is asked as the one before ends, not once it is drawn.
    EXPECT_THAT(at, ElementsAre(0u, 100u, 200u));
    // Each visit is over with its look in: the journal and the report read it.
    ASSERT_EQ(told.size(), 3u);
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].first, 100u * (i + 1) + 30u) << i;
        EXPECT_EQ(told[i].second, 0x1111ull * (i + 1)) << i;
    }
    EXPECT_EQ(drive.record.LooksOwed(), 0u);
}

TEST(LaneDriver, SlowPagesTakeLanesOutOfUseAndSayWhy) {
    Drive drive(4, {u"a.ru", u"b.ru"},
                {u"https://h1/site.ru", u"https://h2/site.ru", u"https://h3/site.ru",
                 u"https://h4/site.ru"});
    drive.rules.page_wait = 1000;
    drive.web->load_time = 800; // more than half the wait
    std::vector<std::pair<std::size_t, LaneThrottle::Reason>> held;
    drive.events.held_back = [&](std::size_t allowed, std::size_t lanes, LaneThrottle::Reason why) {
        EXPECT_EQ(lanes, 4u);
        held.push_back({allowed, why});
    };
    drive.Run();
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front().first, 3u);
    EXPECT_EQ(held.front().second, LaneThrottle::Reason::SlowPages);
    EXPECT_EQ(drive.requests().size(), 8u) << "every pair still gets its visit";
}

TEST(LaneDriver, ALookThatNeverComesKeepsNoVisitOpenForLong) {
    std::vector<std::u16string> templates;
    for (int s = 0; s < 12; ++s)
        templates.push_back(u"https://h" + from_utf8(std::to_string(s)) + u"/site.ru");
    Drive drive(1, {u"a.ru"}, templates);
    drive.web->look_delay = 1'000'000; // never, within the run
    drive.rules.question = [](const std::u16string&, const Visit&) {
        PageQuestion question;
        question.look = true;
        return question;
    };
    std::vector<std::size_t> asked_when_told; // requests made by each visit's end
    drive.events.ended = [&](std::size_t, VisitId) {
        asked_when_told.push_back(drive.requests().size());
    };
    drive.Run();
    ASSERT_EQ(asked_when_told.size(), 12u);
    // Each visit is over a few pages after its own, not at the run's end.
    for (std::size_t i = 0; i + 4 < asked_when_told.size(); ++i)
        EXPECT_LE(asked_when_told[i], i + 5) << i;
    EXPECT_EQ(drive.record.LooksOwed(), 0u);
}

} // namespace
} // namespace quillet

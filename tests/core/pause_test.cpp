#include "base/utf.h"
#include "base/whole_number.h"
#include "engine/pause.h"
#include "engine/run_timer.h"
#include "support/fake_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::FakeLoop;
using testing::FakeScheduler;

TEST(Pause, ZeroOrLessReturnsWithoutDispatching) {
    for (const std::int32_t ms : {0, -1, -2147483647 - 1}) {
        FakeLoop loop;
        bool ran = false;
        loop.post(0, [&] { ran = true; });
        Pause(ms, loop);
        EXPECT_EQ(loop.dispatches, 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(loop.elapsed(), 0u);
    }
}

TEST(Pause, WaitsItsTimeAcrossTheTickWrap) {
    FakeLoop loop(0xFFFFFFFFu - 499); // 500 ms before the wrap
    Pause(1000, loop);
    EXPECT_EQ(loop.elapsed(), 1000u);
}

TEST(Pause, DispatchesEventsAsTheyComeAndBlocksBetweenThem) {
    FakeLoop loop;
    std::vector<std::uint64_t> seen;
    for (std::uint64_t at : {10u, 250u, 999u, 1500u})
        loop.post(at, [&] { seen.push_back(loop.elapsed()); });
    Pause(1000, loop);
    EXPECT_THAT(seen, ::testing::ElementsAre(10u, 250u, 999u));
    EXPECT_EQ(loop.elapsed(), 1000u);
    // Blocking waits, not a pass per millisecond.
    EXPECT_LT(loop.dispatches, 10);
}

TEST(Pause, ReturnsAfterOnePassWhenTerminating) {
    FakeLoop loop;
    loop.set_terminating();
    bool ran = false;
    loop.post(0, [&] { ran = true; });
    Pause(60'000, loop);
    EXPECT_TRUE(ran);
    EXPECT_EQ(loop.dispatches, 1);
    EXPECT_EQ(loop.elapsed(), 0u);
}

TEST(Pause, NestedPauseHoldsTheOuterOne) {
    FakeLoop loop;
    std::uint64_t inner_done = 0;
    loop.post(100, [&] {
        Pause(5000, loop);
        inner_done = loop.elapsed();
    });
    Pause(1000, loop);
    EXPECT_EQ(inner_done, 5100u);
    EXPECT_GE(loop.elapsed(), 5100u);
}

TEST(PauseUntil, EndsWhenTheConditionHolds) {
    FakeLoop loop;
    bool loaded = false;
    loop.post(300, [&] { loaded = true; });
    PauseUntil(30'000, loop, [&] { return loaded; });
    EXPECT_EQ(loop.elapsed(), 300u);
}

class RunTimerTest : public ::testing::Test {
protected:
    FakeLoop loop;
    FakeScheduler scheduler{loop};
    std::vector<std::uint64_t> ticks;
    RunTimer timer{scheduler, [this] { ticks.push_back(loop.elapsed()); }};
};

TEST_F(RunTimerTest, StartsDisabledAtOneSecond) {
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.interval(), 1000u);
    loop.run_for(5000);
    EXPECT_TRUE(ticks.empty());
}

TEST_F(RunTimerTest, EnablingCountsAFullPeriodAndSameValuesChangeNothing) {
    timer.set_enabled(true);
    loop.run_for(1500);
    timer.set_enabled(true);  // already enabled: keeps its rhythm
    timer.set_interval(1000); // same period: keeps its rhythm
    loop.run_for(1000);
    EXPECT_THAT(ticks, ::testing::ElementsAre(1000u, 2000u));
}

TEST_F(RunTimerTest, ANewPeriodCountsFromTheChange) {
    timer.set_enabled(true);
    loop.run_for(1500);
    timer.set_interval(300);
    loop.run_for(700);
    EXPECT_THAT(ticks, ::testing::ElementsAre(1000u, 1800u, 2100u));
}

TEST_F(RunTimerTest, PeriodZeroGivesNoTicksButStaysEnabled) {
    timer.set_interval(0);
    timer.set_enabled(true);
    loop.run_for(10'000);
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(timer.enabled());
}

TEST(StrToInt, Table) {
    const std::pair<std::u16string, std::int32_t> good[] = {
        {u"20", 20},
        {u"  7", 7},
        {u"-5", -5},
        {u"+5", 5},
        {u"$1F", 31},
        {u"x10", 16},
        {u"X10", 16},
        {u"0x10", 16},
        {u"0X1a", 26},
        {u"-$10", -16},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"007", 7},
    };
    for (const auto& [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << to_utf8(text);

    const std::u16string bad[] = {
        u"",   u" ",          u"1 ",          u"1.5",        u"abc",    u"--1", u"- 1", u"$",
        u"0x", u"2147483648", u"-2147483649", u"$100000000", u"\u0661", u"1e3", u"\t1"};
    for (const auto& text : bad) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted " << to_utf8(text);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + to_utf8(text) + "' is not a valid integer value");
        }
    }
}

TEST(PauseMilliseconds, ClampsToTheRangeThatFitsInMilliseconds) {
    EXPECT_EQ(PauseMilliseconds(u"20"), 20'000);
    EXPECT_EQ(PauseMilliseconds(u"0"), 0);
    EXPECT_EQ(PauseMilliseconds(u"-3"), 0);
    EXPECT_EQ(PauseMilliseconds(u"2147483"), 2'147'483'000);
    EXPECT_EQ(PauseMilliseconds(u"2147484"), 2'147'483'000);
    EXPECT_THROW(PauseMilliseconds(u"x"), Error);
}

} // namespace
} // namespace quillet

// The run timer's GLib scheduler: due times on the start's grid, none while
// a tick runs, and no wait after a tick of the shortest period.
#include "app/glib_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace quillet {
namespace {

// Runs the default main context for `ms` milliseconds, as a step's wait does.
void RunFor(int ms) {
    const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
    while (g_get_monotonic_time() < until)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
}

TEST(GlibTimerScheduler, ATickThatSetsANewPeriodIsNotWokenWhileItRuns) {
    GlibTimerScheduler scheduler([](const std::function<void()>& tick) { tick(); });
    int ticks = 0;
    int during = 0;
    bool in_tick = false;
    std::function<void()> tick = [&] {
        if (in_tick) {
            ++during;
            return;
        }
        in_tick = true;
        ++ticks;
        if (ticks == 1)
            scheduler.start(1, tick); // a pause of 0: the shortest period
        RunFor(20);                   // the step waits for its page: 20 periods
        in_tick = false;
    };
    scheduler.start(10, tick);
    // (A limit for a scheduler that never ticks, not a measure.)
    const gint64 until = g_get_monotonic_time() + 10'000'000;
    while (g_get_monotonic_time() < until && ticks < 3)
        g_main_context_iteration(nullptr, TRUE);
    scheduler.stop();
    EXPECT_EQ(during, 0) << "ticks fell due inside a running tick";
    EXPECT_EQ(ticks, 3) << "the new period's ticks did not come after the tick";
}

// A pause of 0 is no pause: the next tick is due the moment a tick ends, not
// at the next millisecond.
TEST(GlibTimerScheduler, TheShortestPeriodTicksAgainAsSoonAsATickEnds) {
    GlibTimerScheduler scheduler([](const std::function<void()>& tick) { tick(); });
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        g_usleep(3000); // a step longer than the period
    };
    scheduler.start(1, tick);
    while (ticks == 0)
        g_main_context_iteration(nullptr, TRUE);
    // No waiting: the next tick is ready in the same breath.
    g_main_context_iteration(nullptr, FALSE);
    scheduler.stop();
    EXPECT_EQ(ticks, 2);
}

} // namespace
} // namespace quillet

// The cost of waiting: CPU used by a 10-second Pause with nothing happening,
// beside the naive wait (pump, sleep 1 ms, again), and how soon an event that
// arrives during a Pause reaches its handler.
#include "app/glib_loop.h"
#include "engine/pause.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void naive_pause(int ms, GlibEventLoop& loop) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        loop.dispatch_pending();
        g_usleep(1000);
    }
}

struct Posted {
    Clock::time_point at;
    std::vector<double>* delays;
};

// Posts `count` events from another thread, 1 to 9 ms apart, while `wait`
// dispatches them; returns the delays from posting to handling, in ms.
template <typename Wait> std::vector<double> event_delays(int count, Wait wait) {
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(count));
    std::thread poster([&] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> gap(1, 9);
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            // Always dispatched by the waiting thread, which it wakes.
            g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* posted = static_cast<Posted*>(data);
                    posted->delays->push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - posted->at)
                            .count());
                    delete posted;
                    return G_SOURCE_REMOVE;
                },
                new Posted{Clock::now(), &delays});
        }
    });
    wait([&] { return delays.size() == static_cast<std::size_t>(count); });
    poster.join();
    std::sort(delays.begin(), delays.end());
    return delays;
}

double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

} // namespace

int main() {
    GlibEventLoop loop;
    constexpr int kIdleMs = 10'000;

    double start = cpu_seconds();
    Pause(kIdleMs, loop);
    const double pause_cpu = cpu_seconds() - start;

    start = cpu_seconds();
    naive_pause(kIdleMs, loop);
    const double naive_cpu = cpu_seconds() - start;

    std::printf("idle 10 s wait: Pause %.2f ms CPU (goal <= 10 ms), pump+sleep 1 ms %.2f ms CPU, "
                "%.0fx less (goal >= 20x)\n",
                pause_cpu * 1e3, naive_cpu * 1e3, naive_cpu / std::max(pause_cpu, 1e-6));

    constexpr int kEvents = 2000;
    const auto ours = event_delays(kEvents, [&](auto done) { PauseUntil(60'000, loop, done); });
    const auto naive = event_delays(kEvents, [&](auto done) {
        while (!done()) {
            loop.dispatch_pending();
            g_usleep(1000);
        }
    });
    std::printf("event to handler during a wait, %d events: Pause p50 %.3f ms, p99 %.3f ms "
                "(goal p99 < 2 ms); pump+sleep p50 %.3f ms, p99 %.3f ms\n",
                kEvents, percentile(ours, 0.5), percentile(ours, 0.99), percentile(naive, 0.5),
                percentile(naive, 0.99));
}

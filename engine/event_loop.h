// The one thread's event loop as the runs see it: its clock, its events,
// and the periodic source behind the run timer. The GTK program provides
// them; tests stand in for them.
#pragma once

#include <cstdint>
#include <functional>

namespace quillet {

class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Milliseconds on a monotonic clock, wrapping at 2^32.
    virtual std::uint32_t tick() = 0;

    // Dispatches every pending event, then returns without waiting.
    virtual void dispatch_pending() = 0;

    // Blocks until an event arrives (and dispatches it) or `milliseconds` pass.
    virtual void wait(std::uint32_t milliseconds) = 0;

    // True once quitting has been requested.
    virtual bool terminating() = 0;
};

// Starts and stops the periodic callback behind a RunTimer.
class TimerScheduler {
public:
    virtual ~TimerScheduler() = default;
    // Calls `tick` from the event loop at whole multiples of `period`
    // milliseconds (more than 0) from now, until stop(); replaces any earlier
    // schedule. A tick is never called while it runs: the ones that fall due
    // meanwhile are dropped, and the next call is at the next multiple, so a
    // long tick does not shift the rhythm.
    virtual void start(std::uint32_t period, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

} // namespace quillet

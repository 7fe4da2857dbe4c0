// The GLib main context as the runs see it: the event loop, its clock and the
// run timer's source.
#pragma once

#include "runs/ports.h"

#include <glib.h>

#include <functional>

namespace quillet {

class GlibEventLoop : public EventLoop {
public:
    // `tick_offset` moves the tick, so that a wrap can be brought near.
    explicit GlibEventLoop(std::uint32_t tick_offset = 0) : tick_offset_(tick_offset) {}

    std::uint32_t tick() override;
    void dispatch_pending() override;
    void wait(std::uint32_t milliseconds) override;
    bool terminating() override { return terminating_; }

    // Sets the terminate flag and wakes a waiting Pause.
    void request_termination();

private:
    std::uint32_t tick_offset_;
    bool terminating_ = false;
};

// Runs every tick through `guard`, which must keep exceptions from reaching
// GLib.
class GlibTimerScheduler : public TimerScheduler {
public:
    using Guard = std::function<void(const std::function<void()>&)>;
    explicit GlibTimerScheduler(Guard guard) : guard_(std::move(guard)) {}
    ~GlibTimerScheduler() override { stop(); }
    GlibTimerScheduler(const GlibTimerScheduler&) = delete;
    GlibTimerScheduler& operator=(const GlibTimerScheduler&) = delete;

    void start(std::uint32_t period, std::function<void()> tick) override;
    void stop() override;

private:
    static gboolean dispatch(gpointer self);
    // A one-shot source for the `n`th multiple of the period from the origin.
    void arm(gint64 n);

    Guard guard_;
    std::function<void()> tick_;
    gint64 origin_ = 0; // monotonic microseconds of the start
    gint64 period_us_ = 0;
    guint source_ = 0;
    bool active_ = false;  // started and not stopped
    bool in_tick_ = false; // the tick runs
};

} // namespace quillet

#include "app/glib_loop.h"

#include <algorithm>

namespace quillet {

namespace {

// Events dispatched in one go at most, so that a source that is always ready
// cannot hold a dispatch_pending for ever.
constexpr int kMaxBatch = 10'000;

} // namespace

std::uint32_t GlibEventLoop::tick() {
    return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000) + tick_offset_;
}

void GlibEventLoop::dispatch_pending() {
    GMainContext* context = g_main_context_default();
    for (int i = 0; i < kMaxBatch && g_main_context_pending(context); ++i)
        g_main_context_iteration(context, FALSE);
}

void GlibEventLoop::wait(std::uint32_t milliseconds) {
    // A timeout source marks the deadline; whichever comes first, it or an
    // event, ends the blocking iteration.
    GMainContext* context = g_main_context_default();
    GSource* deadline = g_timeout_source_new(milliseconds);
    g_source_set_callback(
        deadline, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(deadline, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
}

void GlibEventLoop::request_termination() {
    terminating_ = true;
    g_main_context_wakeup(g_main_context_default());
}

void GlibTimerScheduler::start(std::uint32_t period, std::function<void()> tick) {
    stop();
    tick_ = std::move(tick);
    origin_ = g_get_monotonic_time();
    period_us_ = gint64{period} * 1000;
    active_ = true;
    // Started from its own tick (a new period): the first due time is armed
    // when the tick returns. Armed now, a short period would wake the loop
    // all through the tick's wait, only for ticks that start nothing.
    if (!in_tick_)
        arm(1);
}

void GlibTimerScheduler::arm(gint64 n) {
    // GLib's own periodic timeout counts each period from the end of the
    // callback; the due times here stay on the grid of the start.
    const gint64 wait_us = origin_ + n * period_us_ - g_get_monotonic_time();
    const auto wait_ms = static_cast<guint>(std::max<gint64>(0, (wait_us + 999) / 1000));
    source_ = g_timeout_add(wait_ms, &GlibTimerScheduler::dispatch, this);
}

void GlibTimerScheduler::stop() {
    if (source_ != 0)
        g_source_remove(source_);
    source_ = 0;
    active_ = false;
}

gboolean GlibTimerScheduler::dispatch(gpointer self) {
    auto* scheduler = static_cast<GlibTimerScheduler*>(self);
    scheduler->source_ = 0; // this one-shot is spent
    // A copy: the tick may restart or stop this scheduler.
    const auto tick = scheduler->tick_;
    scheduler->in_tick_ = true;
    scheduler->guard_(tick);
    scheduler->in_tick_ = false;
    // The ticks that fell due meanwhile are dropped: the next is the next
    // multiple of the period (of a new period, if the tick set one). The
    // shortest period, a pause of 0, means no pause: its next tick comes as
    // soon as this one has ended, since waiting for the next millisecond
    // would be a pause of its own after every page.
    if (scheduler->active_ && scheduler->source_ == 0) {
        if (scheduler->period_us_ <= 1000) {
            scheduler->source_ = g_timeout_add(0, &GlibTimerScheduler::dispatch, scheduler);
        } else {
            const gint64 elapsed = g_get_monotonic_time() - scheduler->origin_;
            scheduler->arm(elapsed / scheduler->period_us_ + 1);
        }
    }
    return G_SOURCE_REMOVE;
}

} // namespace quillet

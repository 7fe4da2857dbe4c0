#include "engine/run_timer.h"

namespace quillet {

RunTimer::RunTimer(TimerScheduler& scheduler, std::function<void()> on_tick)
    : scheduler_(scheduler), on_tick_(std::move(on_tick)) {}

RunTimer::~RunTimer() {
    scheduler_.stop();
}

void RunTimer::set_enabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restart();
    if (enabled_changed_)
        enabled_changed_();
}

void RunTimer::set_interval(std::uint32_t milliseconds) {
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    restart();
}

void RunTimer::restart() {
    scheduler_.stop();
    if (enabled_ && interval_ > 0)
        scheduler_.start(interval_, on_tick_);
}

} // namespace quillet

// The run timer: an enabled flag and a period, ticking through the event loop.
#pragma once

#include "engine/event_loop.h"

#include <cstdint>
#include <functional>

namespace quillet {

class RunTimer {
public:
    // Disabled, with a period of 1000 ms.
    RunTimer(TimerScheduler& scheduler, std::function<void()> on_tick);
    ~RunTimer();
    RunTimer(const RunTimer&) = delete;
    RunTimer& operator=(const RunTimer&) = delete;

    // Setting the value a property already has changes nothing; enabling a
    // disabled timer or changing the period of an enabled one starts a fresh
    // countdown of one full period. A period of 0 gives no ticks.
    void set_enabled(bool enabled);
    void set_interval(std::uint32_t milliseconds);

    bool enabled() const { return enabled_; }
    std::uint32_t interval() const { return interval_; }

    // Called after the enabled flag changes.
    void on_enabled_changed(std::function<void()> callback) {
        enabled_changed_ = std::move(callback);
    }

private:
    void restart();

    TimerScheduler& scheduler_;
    std::function<void()> on_tick_;
    std::function<void()> enabled_changed_;
    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
};

} // namespace quillet

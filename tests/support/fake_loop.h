// Time and the event loop, stood in for: a virtual clock with a queue of
// timed events, and a timer that keeps the real one's rhythm.
#pragma once

#include "base/error.h"
#include "engine/event_loop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

// A virtual clock and a queue of timed events. Handlers run by it that throw
// are recorded as the error box would show them.
class FakeLoop : public EventLoop {
public:
    explicit FakeLoop(std::uint32_t start_tick = 0) : now_(start_tick) {}

    std::uint32_t tick() override { return now_; }
    std::uint64_t elapsed() const { return elapsed_; }

    void dispatch_pending() override {
        ++dispatches;
        while (run_one_due()) {
        }
    }

    void wait(std::uint32_t milliseconds) override {
        const std::uint64_t until = elapsed_ + milliseconds;
        const auto next = next_due();
        advance_to(next && *next < until ? *next : until);
        run_one_due();
    }

    bool terminating() override { return terminating_; }
    void set_terminating() { terminating_ = true; }

    // Runs `handler` `after` milliseconds from now, from the loop.
    int post(std::uint64_t after, std::function<void()> handler) {
        events_.emplace(std::make_pair(elapsed_ + after, next_serial_), std::move(handler));
        return next_serial_++;
    }
    void cancel(int serial) {
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if (it->first.second == serial) {
                events_.erase(it);
                return;
            }
    }

    // The main loop: dispatches events as their time comes, until `ms` from now.
    void run_for(std::uint64_t ms) {
        const std::uint64_t until = elapsed_ + ms;
        for (;;) {
            const auto next = next_due();
            if (!next || *next > until)
                break;
            advance_to(*next);
            run_one_due();
        }
        advance_to(until);
    }

    int dispatches = 0;
    std::vector<std::string> error_boxes;

private:
    std::optional<std::uint64_t> next_due() const {
        if (events_.empty())
            return std::nullopt;
        return events_.begin()->first.first;
    }
    void advance_to(std::uint64_t at) {
        if (at > elapsed_) {
            now_ += static_cast<std::uint32_t>(at - elapsed_);
            elapsed_ = at;
        }
    }
    bool run_one_due() {
        if (events_.empty() || events_.begin()->first.first > elapsed_)
            return false;
        auto handler = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        try {
            handler();
        } catch (const std::exception& e) {
            error_boxes.push_back(error_box_text(e.what()));
        }
        return true;
    }

    std::uint32_t now_;
    std::uint64_t elapsed_ = 0;
    bool terminating_ = false;
    int next_serial_ = 0;
    std::map<std::pair<std::uint64_t, int>, std::function<void()>> events_;
};

// A periodic source on the fake loop with the rhythm of the real one: it
// does not fire while its own callback runs, and its next call is at the
// next whole multiple of the period from the start.
class FakeScheduler : public TimerScheduler {
public:
    explicit FakeScheduler(FakeLoop& loop) : loop_(loop) {}
    ~FakeScheduler() override { stop(); }

    void start(std::uint32_t period, std::function<void()> tick) override {
        stop();
        period_ = period;
        tick_ = std::move(tick);
        ++starts;
        origin_ = loop_.elapsed();
        schedule(++generation_);
    }
    void stop() override {
        ++generation_;
        if (pending_ >= 0)
            loop_.cancel(pending_);
        pending_ = -1;
    }
    int starts = 0;

private:
    void schedule(int generation) {
        const std::uint64_t next = ((loop_.elapsed() - origin_) / period_ + 1) * period_;
        pending_ = loop_.post(origin_ + next - loop_.elapsed(), [this, generation] {
            pending_ = -1;
            auto tick = tick_;
            tick();
            if (generation == generation_)
                schedule(generation);
        });
    }

    FakeLoop& loop_;
    std::uint32_t period_ = 0;
    std::uint64_t origin_ = 0;
    std::function<void()> tick_;
    int generation_ = 0;
    int pending_ = -1;
};

} // namespace quillet::testing

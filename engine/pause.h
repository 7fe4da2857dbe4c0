// Waiting on the one user-interface thread without freezing it.
#pragma once

#include "engine/event_loop.h"

#include <cstdint>
#include <functional>

namespace quillet {

// Waits `milliseconds` on the loop's tick while dispatching every event that
// arrives; returns at once for 0 or less, and early once the loop is
// terminating. Between events it blocks in the loop, not in a busy wait.
void Pause(std::int32_t milliseconds, EventLoop& loop);

// The same, returning as soon as `done` holds after dispatching events.
void PauseUntil(std::int32_t milliseconds, EventLoop& loop, const std::function<bool()>& done);

} // namespace quillet

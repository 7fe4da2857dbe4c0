#include "engine/pause.h"

namespace quillet {

void PauseUntil(std::int32_t milliseconds, EventLoop& loop, const std::function<bool()>& done) {
    const std::uint32_t start = loop.tick();
    if (milliseconds <= 0)
        return;
    const auto wanted = static_cast<std::uint32_t>(milliseconds);
    for (;;) {
        // Unsigned difference: a wrap of the tick during the wait does not
        // shorten it.
        std::uint32_t elapsed = loop.tick() - start;
        if (elapsed >= wanted)
            return;
        loop.dispatch_pending();
        if (loop.terminating() || (done && done()))
            return;
        elapsed = loop.tick() - start;
        if (elapsed >= wanted)
            return;
        loop.wait(wanted - elapsed);
        if (loop.terminating() || (done && done()))
            return;
    }
}

void Pause(std::int32_t milliseconds, EventLoop& loop) {
    PauseUntil(milliseconds, loop, {});
}

} // namespace quillet

// The engine's side of the browser layer: the one web context every view
// shares, and what a view lets a service page do. Only browser/ includes it.
#pragma once

#include <webkit2/webkit2.h>

namespace quillet {

// One context for every view of the process: ephemeral, so nothing is kept
// on disk, with the web processes in the sandbox; every download refused.
// Null when the engine cannot start.
WebKitWebContext* SharedWebContext();

// What a service page may do with a view: show itself. No devices, no media
// before a user's gesture, no clipboard, no windows of its own, and every
// permission it asks for refused.
void RestrictView(WebKitWebView* view);

// Signal callbacks come from C: nothing may escape them.
template <typename F> void FromC(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        g_warning("unhandled exception in a browser event");
    }
}

} // namespace quillet

// The engine's side of the browser layer: the web contexts views are made
// in, and what a view lets a service page do. Only webkit/ includes it.
#pragma once

#include <webkit2/webkit2.h>

namespace quillet {

// A context of its own: ephemeral, so nothing is kept on disk, with the web
// processes in the sandbox; every download refused. Its views have a
// network process, cookies and proxy settings of their own. The caller owns
// it (a view made in it holds it too). Null when the engine cannot start.
WebKitWebContext* NewWebContext();

// Such a context shared by every view of the process that has none of its
// own: one network process for all, and one proxy setting.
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

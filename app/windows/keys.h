// Keyboard shortcuts that work whatever layout is active.
#pragma once

#include <gdk/gdk.h>

namespace quillet {

// The key pressed is `keyval`, or the key that gives `keyval` in the first
// layout (Ctrl+Q stays Ctrl+Q with a Russian layout on).
inline bool IsKey(const GdkEventKey* event, guint keyval) {
    if (gdk_keyval_to_lower(event->keyval) == keyval)
        return true;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    bool found = false;
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gdk_window_get_display(event->window)), keyval, &keys,
            &count)) {
        for (gint i = 0; i < count && !found; ++i)
            found = keys[i].keycode == event->hardware_keycode && keys[i].group == 0;
        g_free(keys);
    }
    return found;
}

} // namespace quillet

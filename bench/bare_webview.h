// The least WebKitGTK page view, with the same engine settings as Quillet's
// browser (ephemeral, sandboxed context; plain drawing): the yardstick the
// browser benchmarks compare Quillet with.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillet::bench {

// A window of Quillet's designed size holding only a web view.
inline WebKitWebView* make_bare_view() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1478, 684);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    return view;
}

} // namespace quillet::bench

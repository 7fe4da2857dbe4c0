// The least WebKitGTK page view, as anyone would make one: webkit_web_view_new()
// with the engine's defaults, nothing turned on or off. The yardstick the
// browser benchmarks compare Quillet with.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillet::bench {

// A window of Quillet's designed size holding only a web view.
inline WebKitWebView* make_bare_view() {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1478, 684);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    return view;
}

} // namespace quillet::bench

// The least program that shows a page in WebKitGTK, with the same engine
// settings as Quillet's browser (ephemeral and sandboxed context, plain
// drawing): the yardstick for Quillet's start-up, memory and visit rate.
//   bare_view URI            show one page
//   bare_view --visit URI N  load URI?i=0 .. URI?i=N-1, each after the last ends
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Visits {
    std::string base;
    int count = 0;
    int next = 0;
};

void load_next(WebKitWebView* view, Visits* visits) {
    if (visits->next >= visits->count) {
        gtk_main_quit();
        return;
    }
    const std::string uri = visits->base + "?i=" + std::to_string(visits->next++);
    webkit_web_view_load_uri(view, uri.c_str());
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool visit = argc == 4 && std::strcmp(argv[1], "--visit") == 0;
    if (argc != 2 && !visit)
        return 2;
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

    Visits visits;
    if (visit) {
        visits.base = argv[2];
        visits.count = std::atoi(argv[3]);
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                             if (e == WEBKIT_LOAD_FINISHED)
                                 load_next(v, static_cast<Visits*>(data));
                         }),
                         &visits);
        load_next(view, &visits);
    } else {
        webkit_web_view_load_uri(view, argv[1]);
    }
    gtk_main();
    return 0;
}

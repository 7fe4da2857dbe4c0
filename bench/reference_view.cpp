// What the program is measured against: a WebKitGTK view in a window of the
// program's size, under an address field, loading pages one after another, each as soon as the last
// has finished, and doing nothing else.
//
//   reference_view same-setup|defaults FILE [CERTIFICATE]
//
// same-setup: the engine as the program sets it up (its ephemeral, sandboxed
// context and its view settings, drawing without compositing as the
// program's views draw so that their frames are their pages), so that a
// ratio against it is the program's own cost. defaults:
// webkit_web_view_new(), what a user of a bare view gets (a disk cache, no
// sandbox, composited drawing), for information.
//
// FILE holds addresses, one a line. The first is loaded at once and "ready"
// printed when it has loaded; with more lines, "go" on standard input starts
// the others, "done N" tells how many of them finished, and the program
// waits for the end of its input. CERTIFICATE is trusted for every host of
// the addresses.
#include "webkit/drawn_frame.h"
#include "webkit/web_context.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Run {
    WebKitWebView* view = nullptr;
    std::vector<std::string> pages;
    std::size_t next = 0;
    int finished = 0;
};

void load_next(Run& run) {
    if (run.next < run.pages.size()) {
        webkit_web_view_load_uri(run.view, run.pages[run.next++].c_str());
        return;
    }
    std::printf("done %d\n", run.finished);
    std::fflush(stdout);
    std::string rest;
    while (std::getline(std::cin, rest)) {
    }
    gtk_main_quit();
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    auto& run = *static_cast<Run*>(data);
    if (run.next == 1) {
        std::printf("ready\n");
        std::fflush(stdout);
        if (run.pages.size() == 1)
            return; // stays on its one page
        std::string word;
        if (!std::getline(std::cin, word) || word != "go") {
            gtk_main_quit();
            return;
        }
    } else {
        ++run.finished;
    }
    load_next(run);
}

std::string host_of(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return {};
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    g_uri_unref(parsed);
    return host;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 3 || argc > 4 ||
        (std::strcmp(argv[1], "same-setup") != 0 && std::strcmp(argv[1], "defaults") != 0)) {
        std::fprintf(stderr, "usage: reference_view same-setup|defaults FILE [CERTIFICATE]\n");
        return 2;
    }
    Run run;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            run.pages.push_back(line);
    if (run.pages.empty())
        return 2;

    const bool same_setup = std::strcmp(argv[1], "same-setup") == 0;
    WebKitWebContext* context =
        same_setup ? quillet::SharedWebContext() : webkit_web_context_get_default();
    if (argc == 4) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[3], &error);
        if (!certificate) {
            std::fprintf(stderr, "reference_view: %s\n", error->message);
            return 2;
        }
        std::set<std::string> hosts;
        for (const auto& page : run.pages)
            hosts.insert(host_of(page));
        for (const auto& host : hosts)
            webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
        g_object_unref(certificate);
    }
    run.view = same_setup ? WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))
                          : WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (same_setup) {
        quillet::RestrictView(run.view);
        // Every view of the program draws so: without it the engine here
        // would not be the one the program runs.
        quillet::DrawWithoutCompositing(run.view);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1478, 684);
    // The view under an address field, as in any browser window. (As the
    // window's only child the view sometimes has every page drawn through
    // the X server, at half the speed, from one run to the next.)
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* address = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(address), run.pages.front().c_str());
    gtk_box_pack_start(GTK_BOX(box), address, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(run.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_grab_focus(GTK_WIDGET(run.view)); // no cursor blinking in the field
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(run.view, "load-changed", G_CALLBACK(load_changed), &run);
    gtk_widget_show_all(window);
    load_next(run);
    gtk_main();
    return 0;
}

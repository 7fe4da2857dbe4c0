// What a run costs while it waits: a single-site run with pause 20, measured
// between two ticks, against a bare WebKitGTK view (engine defaults) that has
// loaded the same page and sits idle. CPU time of the whole process tree
// (the program and WebKit's processes) over 10 s, and of the main process.
#include "../tests/http_server.h"
#include "browser_bench.h"

#include "bare_webview.h"

#include <gtkmm/main.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace quillet;

constexpr int kWindowMs = 10'000;
constexpr int kRounds = 3;

const char* kPage = "<!DOCTYPE html><html><head><title>service</title></head><body>"
                    "<h1>Service</h1><p>A result page of a web service.</p></body></html>";

// Median over the rounds of (tree, main process) CPU milliseconds per window.
void measure_idle(const char* side) {
    std::vector<double> tree;
    std::vector<double> main;
    for (int round = 0; round < kRounds; ++round) {
        const double tree0 = bench::tree_cpu_ms(::getpid());
        const double main0 = bench::process_cpu_ms(::getpid());
        quillet::testing::Spin(kWindowMs / kRounds);
        tree.push_back(bench::tree_cpu_ms(::getpid()) - tree0);
        main.push_back(bench::process_cpu_ms(::getpid()) - main0);
    }
    double tree_sum = 0;
    double main_sum = 0;
    for (int i = 0; i < kRounds; ++i) {
        tree_sum += tree[static_cast<std::size_t>(i)];
        main_sum += main[static_cast<std::size_t>(i)];
    }
    std::printf("RESULT %f %f\n", tree_sum, main_sum);
    std::fprintf(stderr, "%s measured\n", side);
}

int quillet_side(quillet::testing::HttpServer& server) {
    bench::BenchWindow window(server.url("/p?n=1&d=site.ru") + "\r\n" +
                              server.url("/p?n=2&d=site.ru") + "\r\n");
    window.form->Edit2.set_text("20");
    window.form->Button1.clicked(); // the first tick comes after 1 s
    const std::string first = server.url("/p?n=1&d=site.ru");
    quillet::testing::SpinUntil([&] { return window.form->Edit4.get_text() == first; }, 30'000);
    quillet::testing::Spin(3000); // settled, about 16 s before the next tick
    measure_idle("quillet");
    return server.requests("/p?n=2").empty() ? 0 : 1; // still between the ticks
}

int bare_side(quillet::testing::HttpServer& server) {
    WebKitWebView* view = bench::make_bare_view();
    bool finished = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(view, server.url("/p?n=1&d=example.org").c_str());
    quillet::testing::SpinUntil([&] { return finished; }, 30'000);
    quillet::testing::Spin(3000);
    measure_idle("bare");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        Gtk::Main kit(argc, argv);
        quillet::testing::HttpServer server;
        server.add("/p", {kPage});
        return std::strcmp(argv[1], "bare") == 0 ? bare_side(server) : quillet_side(server);
    }
    const auto bare = bench::run_self("bare");
    const auto ours = bench::run_self("quillet");
    if (bare.size() != 2 || ours.size() != 2) {
        std::fprintf(stderr, "a side of the comparison did not finish\n");
        return 1;
    }
    std::printf(
        "idle 10 s inside a run's wait (pause 20), CPU of the process tree: Quillet %.1f ms "
        "(main process %.1f ms), bare view %.1f ms (main process %.1f ms); Quillet - bare "
        "= %+.1f ms (goal <= +3 ms)\n",
        ours[0], ours[1], bare[0], bare[1], ours[0] - bare[0]);
}

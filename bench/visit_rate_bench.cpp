// A long single-site run with pause 0 over 300 pages of a loopback server,
// against a bare WebKitGTK view loading the same pages one after another:
// pages per second, and whether the process tree's memory stays level.
#include "../tests/http_server.h"
#include "browser_bench.h"

#include "bare_webview.h"

#include <gtkmm/main.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace quillet;
using bench::Clock;

constexpr int kPages = 300;
constexpr int kEarly = 50;

// Samples the tree's memory once the server has served `kEarly` pages.
class EarlyMemory {
public:
    explicit EarlyMemory(quillet::testing::HttpServer& server) : server_(server) {
        source_ = g_timeout_add(10, &EarlyMemory::poll, this);
    }
    ~EarlyMemory() {
        if (source_)
            g_source_remove(source_);
    }
    double mb = 0;

private:
    static gboolean poll(gpointer self) {
        auto* s = static_cast<EarlyMemory*>(self);
        if (s->server_.requests("/p").size() < kEarly)
            return G_SOURCE_CONTINUE;
        s->mb = bench::tree_resident_mb(::getpid());
        s->source_ = 0;
        return G_SOURCE_REMOVE;
    }
    quillet::testing::HttpServer& server_;
    guint source_ = 0;
};

int quillet_side(quillet::testing::HttpServer& server) {
    std::string good;
    for (int i = 0; i < kPages; ++i)
        good += server.url("/p?i=" + std::to_string(i) + "&d=site.ru") + "\r\n";
    bench::BenchWindow window(good);
    quillet::testing::DialogWatcher boxes;
    EarlyMemory early(server);
    window.form->Edit2.set_text("0");
    const auto start = Clock::now();
    window.form->Button1.clicked();
    quillet::testing::SpinUntil([&] { return !boxes.boxes.empty(); }, 600'000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("RESULT %f %f %f %zu\n", kPages / seconds, early.mb,
                bench::tree_resident_mb(::getpid()), server.requests("/p").size());
    return 0;
}

// Loads the pages one after another, each as soon as the last has finished.
int bare_side(quillet::testing::HttpServer& server) {
    struct State {
        quillet::testing::HttpServer* server;
        int next = 0;
        bool done = false;
        void load_next(WebKitWebView* view) {
            if (next >= kPages) {
                done = true;
                return;
            }
            const std::string uri =
                server->url("/p?i=" + std::to_string(next++) + "&d=example.org");
            webkit_web_view_load_uri(view, uri.c_str());
        }
    } state{&server};
    WebKitWebView* view = bench::make_bare_view();
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             static_cast<State*>(data)->load_next(v);
                     }),
                     &state);
    EarlyMemory early(server);
    const auto start = Clock::now();
    state.load_next(view);
    quillet::testing::SpinUntil([&] { return state.done; }, 600'000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("RESULT %f %f %f %zu\n", kPages / seconds, early.mb,
                bench::tree_resident_mb(::getpid()), server.requests("/p").size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        Gtk::Main kit(argc, argv);
        quillet::testing::HttpServer server;
        server.add("/p", {"<!DOCTYPE html><html><head><title>service</title></head><body>"
                          "<h1>Service</h1><p>A result page of a web service.</p></body></html>"});
        return std::strcmp(argv[1], "bare") == 0 ? bare_side(server) : quillet_side(server);
    }
    const auto bare = bench::run_self("bare");
    const auto ours = bench::run_self("quillet");
    if (bare.size() != 4 || ours.size() != 4) {
        std::fprintf(stderr, "a side of the comparison did not finish\n");
        return 1;
    }
    std::printf("%d pages, pause 0: Quillet %.1f pages/s, bare view %.1f pages/s, ratio %.2fx "
                "(goal >= 0.9x)\n",
                kPages, ours[0], bare[0], ours[0] / bare[0]);
    std::printf(
        "process tree memory: Quillet %.1f MB after %d pages, %.1f MB after %d, growth %+.1f%% "
        "(goal within 10%%); bare view %.1f MB -> %.1f MB\n",
        ours[1], kEarly, ours[2], kPages, 100.0 * (ours[2] - ours[1]) / ours[1], bare[1], bare[2]);
    std::printf("server requests: Quillet %.0f, bare view %.0f\n", ours[3], bare[3]);
}

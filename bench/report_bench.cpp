// The report page of a run over 300 services, as a user opens it: the
// window's automatic run of one domain pictures every page (pages of text,
// headings and coloured blocks, each its own), then the written report is
// opened from the file system in a plain engine view with a fresh ephemeral
// context each time, timed from the start of its navigation to the end of
// its load event (the page has opened: every picture fetched), and on until
// every picture has decoded, those below the first screen too. Interleaved
// with it, the same page with its pictures taken out: what the pictures
// cost. Prints the median and range of the opens, and the size of the
// domain's pictures folder.
//
//   report_bench [OPENS]
#include "base/utf.h"
#include "spread.h"
#include "support/gui_support.h"
#include "support/http_server.h"

#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace {

using namespace quillet;
using quillet::bench::Spread;

constexpr int kServices = 300;

// A page of its own for service `i`: what service pages show, roughly.
std::string ServicePage(int i) {
    std::string page = "<!DOCTYPE html><html><head><title>Service " + std::to_string(i) +
                       "</title></head><body style='font-family:sans-serif;margin:0'>"
                       "<header style='background:hsl(" +
                       std::to_string(i * 37 % 360) +
                       ",60%,40%);color:#fff;padding:20px'><h1>Service " + std::to_string(i) +
                       " — example.org</h1></header><main style='padding:20px'>";
    for (int p = 0; p < 6; ++p) {
        page += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit " +
                std::to_string(i * 7 + p) +
                ", sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim "
                "ad minim veniam, quis nostrud exercitation ullamco laboris.</p>";
        page += "<div style='display:inline-block;width:" + std::to_string(40 + (i + p) % 80) +
                "px;height:30px;background:hsl(" + std::to_string((i * 13 + p * 50) % 360) +
                ",70%,60%)'></div>";
    }
    return page + "</main></body></html>";
}

// Milliseconds from the start of the page's navigation to the end of its
// load event (every picture fetched: the page has opened), and until every
// picture on it has decoded, as the page itself counts them.
struct Times {
    double opened, decoded;
};
Times OpenMs(const std::string& uri) {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    Gtk::OffscreenWindow window;
    window.set_default_size(1366, 768);
    window.add(*Glib::wrap(GTK_WIDGET(view)));
    window.show_all();
    bool finished = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(view, uri.c_str());
    quillet::testing::SpinUntil([&] { return finished; }, 60'000);
    struct Answer {
        bool done = false;
        Times times{-1, -1};
    } answer;
    webkit_web_view_call_async_javascript_function(
        view,
        "const opened = performance.getEntriesByType('navigation')[0].loadEventEnd;"
        "await Promise.all([...document.images].map(i => i.decode()));"
        "return [opened, performance.now()];",
        -1, nullptr, "report-bench", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) {
                for (int i = 0; i < 2; ++i) {
                    JSCValue* item = jsc_value_object_get_property_at_index(value, i);
                    (i == 0 ? a->times.opened : a->times.decoded) = jsc_value_to_double(item);
                    g_object_unref(item);
                }
                g_object_unref(value);
            }
            a->done = true;
        },
        &answer);
    quillet::testing::SpinUntil([&] { return answer.done; }, 60'000);
    g_signal_handlers_disconnect_by_data(view, &finished);
    window.remove();
    g_object_unref(context);
    return answer.times;
}

int Run(int opens) {
    quillet::testing::HttpServer server;
    std::string good;
    for (int i = 0; i < kServices; ++i) {
        server.add("/s" + std::to_string(i), {ServicePage(i)});
        good += server.url("/s" + std::to_string(i) + "?d=site.ru") + "\r\n";
    }
    quillet::testing::TempDir dir;
    dir.write("good.txt", good);
    dir.write("bad.txt", "");
    quillet::testing::FakeDesktop desktop;
    CodePage code_page("UTF-8");
    GlibEventLoop loop;
    auto form = quillet::testing::OpenMainWindow(dir, desktop, code_page, loop);
    form->resize(1366, 768);
    quillet::testing::DialogWatcher boxes;
    form->Edit2.set_text("0");
    form->Edit1.set_text("example.org");
    form->Button1.clicked();
    if (!quillet::testing::SpinUntil([&] { return !boxes.boxes.empty(); }, 600'000)) {
        std::printf("report: FAILED: the run did not end\n");
        return 1;
    }
    const auto result = dir.path() / "prog" / "result";
    const auto report = result / "report-example.org.html";
    std::uintmax_t bytes = 0, pictures = 0, largest = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(result / "thumbs" / "example.org")) {
        ++pictures;
        bytes += entry.file_size();
        largest = std::max(largest, entry.file_size());
    }
    // The same page without its pictures.
    const std::string page = quillet::testing::read_bytes(report);
    const auto bare = result / "report-bare.html";
    dir.write("prog/result/report-bare.html",
              std::regex_replace(page, std::regex("<img [^>]*>"), ""));

    Spread with, decoded, without;
    for (int i = 0; i < opens; ++i) {
        const Times times = OpenMs(file_uri(report));
        with.add(times.opened);
        decoded.add(times.decoded);
        without.add(OpenMs(file_uri(bare)).opened);
    }
    std::printf("the report of %d services (%ju pictures), opened from the file system %d times, "
                "ms from navigation to the end of its load event, median (range):\n",
                kServices, pictures, opens);
    std::printf("  the report:              %s ms (goal < 1000 ms: %s)\n", with.text().c_str(),
                with.median() < 1000 ? "holds" : "DOES NOT HOLD");
    std::printf("  every picture decoded:   %s ms\n", decoded.text().c_str());
    std::printf("  without its pictures:    %s ms\n", without.text().c_str());
    std::printf("  thumbs/example.org/: %.2f MB, %.1f KB a picture, the largest %.1f KB "
                "(goal <= 7 MB: %s)\n",
                static_cast<double>(bytes) / 1e6,
                static_cast<double>(bytes) / 1024.0 / static_cast<double>(pictures),
                static_cast<double>(largest) / 1024.0,
                bytes <= 7'000'000 ? "holds" : "DOES NOT HOLD");
    return with.median() < 1000 && bytes <= 7'000'000 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    return Run(argc > 1 ? std::atoi(argv[1]) : 5);
}

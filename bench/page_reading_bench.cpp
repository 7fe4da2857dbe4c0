// What reading a page costs: the program's view loading service pages (the
// page-kind fixtures, a mix of bot checks, refusals, errors, empty pages and
// content) asked as a visit asks them, read for the domain, its links and
// the signals of the page's kind, against the same pages loaded unread,
// page by page in turn. CPU of the program's process (the view's), to the
// nanosecond, and of the engine's web process, per page; the reading alone
// as the web process times it. The pages are served by a process of their
// own, so that the server is never counted.
//
//   page_reading_bench PAGES_FOLDER [PAGES_PER_ROUND] [ROUNDS]
#include "base/utf.h"
#include "lists/domain_forms.h"
#include "process_tree.h"
#include "spread.h"
#include "support/http_server.h"
#include "webkit/page_reader.h"
#include "webkit/web_view.h"

#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace quillet;
using namespace quillet::bench;
namespace fs = std::filesystem;

constexpr const char* kDomain = "mysite-check.ru";
constexpr double kGoalMs = 2.0;

struct Fixture {
    std::string path; // as served
    std::string body, type;
    int status;
};

std::vector<Fixture> Fixtures(const fs::path& folder) {
    std::ifstream manifest(folder / "manifest.tsv");
    std::vector<Fixture> out;
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        std::string file, status;
        std::getline(cells, file, '\t');
        std::getline(cells, status, '\t');
        std::ifstream in(folder / file, std::ios::binary);
        std::stringstream body;
        body << in.rdbuf();
        std::string text = body.str();
        for (auto at = text.find("{{domain}}"); at != std::string::npos;
             at = text.find("{{domain}}", at))
            text.replace(at, 10, kDomain);
        const std::string type = file.ends_with(".json")  ? "application/json"
                                 : file.ends_with(".txt") ? "text/plain; charset=utf-8"
                                                          : "text/html; charset=utf-8";
        out.push_back({"/" + file, text, type, std::stoi(status)});
    }
    if (out.empty())
        throw Failure("no pages in " + (folder / "manifest.tsv").string());
    return out;
}

// Serves the pages from a child process until the returned pipe closes;
// its port comes back through `port`.
pid_t Serve(const std::vector<Fixture>& pages, int& port, int& hold) {
    int told[2], held[2];
    // Closed on exec: the engine's processes must not keep the server alive.
    if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(held, O_CLOEXEC) != 0)
        throw Failure("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        ::close(held[1]);
        {
            testing::HttpServer server;
            for (const Fixture& page : pages)
                server.add(page.path, {page.body, 0, page.type, "", page.status});
            const int p = server.port();
            if (::write(told[1], &p, sizeof p) != sizeof p)
                ::_exit(1);
            char byte;
            while (::read(held[0], &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(told[1]);
    ::close(held[0]);
    if (::read(told[0], &port, sizeof port) != sizeof port)
        throw Failure("the server did not start");
    ::close(told[0]);
    hold = held[1];
    return child;
}

double CpuMs(pid_t pid) {
    clockid_t clock = 0;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The engine's processes below this one, the server's left out.
double EngineCpuMs(pid_t server) {
    double ms = 0;
    for (const pid_t pid : process_tree(::getpid()))
        if (pid != ::getpid() && pid != server)
            ms += CpuMs(pid);
    return ms;
}

// Dispatches events until `done` holds; a tick of the loop's own keeps the
// limit looked at while nothing else happens.
bool SpinUntil(const std::function<bool()>& done, int limit_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    const guint tick = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

struct Costs {
    double ui = 0, engine = 0;
    int pages = 0;
};

// Loads one page, read or not, and adds what it cost.
void Visit(WebView& view, const std::string& url, bool read, pid_t server, Costs& costs) {
    const std::u16string domain = from_utf8(kDomain);
    const PageQuestion question =
        read ? PageQuestion{DomainForms(domain), 2'000, "", false, domain} : PageQuestion{};
    const double ui = CpuMs(::getpid()), engine = EngineCpuMs(server);
    bool ended = false;
    LoadId id = 0;
    const Connection on_end =
        view.OnLoadEnd.Connect([&](LoadId got, const PageEnd&) { ended = ended || got == id; });
    const Connection on_error = view.OnLoadError.Connect(
        [&](LoadId got, const std::u16string&, bool) { ended = ended || got == id; });
    id = view.Load(from_utf8(url), question);
    if (!SpinUntil([&] { return ended; }, 15'000))
        throw Failure("a page did not end: " + url);
    costs.ui += CpuMs(::getpid()) - ui;
    costs.engine += EngineCpuMs(server) - engine;
    ++costs.pages;
}

// The reading function alone, in a world of its own, as the page times it.
double ScriptMs(WebView& view, const std::string& url, pid_t server) {
    Costs ignored;
    Visit(view, url, false, server, ignored);
    const std::u16string domain = from_utf8(kDomain);
    // Ten times over: the page's clock is coarse.
    const std::string script =
        "(() => { const t = performance.now(); for (let i = 0; i < 10; ++i) " +
        ReadingCall({DomainForms(domain), 2'000, "", false, domain}) +
        "; return (performance.now() - t) / 10; })()";
    double ms = -1;
    auto* web_view = WEBKIT_WEB_VIEW(view.widget().gobj());
    webkit_web_view_evaluate_javascript(
        web_view, script.c_str(), -1, "quillet-bench", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, nullptr);
            *static_cast<double*>(out) = value ? jsc_value_to_double(value) : -2;
            if (value)
                g_object_unref(value);
        },
        &ms);
    if (!SpinUntil([&] { return ms != -1; }, 10'000) || ms < 0)
        throw Failure("the reading did not answer on " + url);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_reading_bench PAGES_FOLDER [PAGES_PER_ROUND] [ROUNDS]\n");
        return 2;
    }
    const int per_round = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    try {
        const std::vector<Fixture> pages = Fixtures(argv[1]);
        int port = 0, hold = -1;
        const pid_t server = Serve(pages, port, hold);
        Gtk::Main kit(argc, argv);
        Gtk::Window window;
        window.set_default_size(1280, 900);
        WebView view;
        window.add(view.widget());
        window.show_all();
        const auto url = [&](std::size_t i) {
            return "http://127.0.0.1:" + std::to_string(port) + pages[i % pages.size()].path;
        };
        for (std::size_t i = 0; i < pages.size(); ++i) { // the engine warmed up on each page
            Costs ignored;
            Visit(view, url(i), true, server, ignored);
        }
        Spread ui_read, ui_unread, ui_extra, engine_extra;
        for (int round = 0; round < rounds; ++round) {
            Costs read, unread;
            for (int i = 0; i < per_round; ++i) {
                // Each page both ways in turn, which first changing page by page.
                const bool read_first = (i + round) % 2 == 0;
                Visit(view, url(static_cast<std::size_t>(i)), read_first, server,
                      read_first ? read : unread);
                Visit(view, url(static_cast<std::size_t>(i)), !read_first, server,
                      read_first ? unread : read);
            }
            ui_read.add(read.ui / read.pages);
            ui_unread.add(unread.ui / unread.pages);
            ui_extra.add((read.ui - unread.ui) / read.pages);
            engine_extra.add((read.engine - unread.engine) / read.pages);
        }
        Spread script;
        for (std::size_t i = 0; i < pages.size(); ++i)
            script.add(ScriptMs(view, url(i), server));
        ::close(hold);
        ::waitpid(server, nullptr, 0);
        std::printf("program's CPU per page, read: %s ms; unread: %s ms\n", ui_read.text(3).c_str(),
                    ui_unread.text(3).c_str());
        std::printf("the reading, program's CPU per page: %s ms (goal at most %.0f ms: %s)\n",
                    ui_extra.text(3).c_str(), kGoalMs, verdict(ui_extra.high() <= kGoalMs));
        std::printf("the reading, web process's CPU per page: %s ms\n",
                    engine_extra.text(3).c_str());
        std::printf("the reading function alone in the page, over %zu pages: %s ms\n", pages.size(),
                    script.text(3).c_str());
        return ui_extra.high() <= kGoalMs ? 0 : 1;
    } catch (const Failure& e) {
        std::printf("page reading: FAILED: %s\n", e.what());
        return 1;
    }
}

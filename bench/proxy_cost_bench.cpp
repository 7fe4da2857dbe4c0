// What a proxy on loopback adds to a visit (goal: at most 5 ms), and what a
// view's network side of its own costs in memory.
//
//   proxy_cost_bench [ROUNDS]
//
// Four views of their own network side, in one process, load the same small
// page: one directly, one through tinyproxy, one through microsocks, one
// through tinyproxy with credentials (by the view's local relay). The visits
// are interleaved, the order turned each round, one load in flight at a
// time; each is timed from the request to the end the view tells. The
// server checks by the peer address that each visit went its way. Then the
// memory of the views' network processes, against views that share one.
#include "process_tree.h"
#include "spread.h"
#include "support/http_server.h"
#include "support/proxy_servers.h"
#include "webkit/web_view.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Clock = std::chrono::steady_clock;

struct Way {
    std::string name;
    std::optional<Proxy> proxy;
    std::string peer; // where the server sees its requests come from
    std::unique_ptr<WebView> view;
    std::vector<double> ms;
};

// Loads `url` and waits for its end, dispatching events; the milliseconds it
// took, or none where it failed.
std::optional<double> Visit(WebView& view, const std::string& url) {
    bool over = false, loaded = false;
    LoadId id = 0;
    const Connection end = view.OnLoadEnd.Connect([&](LoadId done, const PageEnd& page) {
        if (done == id) {
            over = true;
            loaded = page.status == 200;
        }
    });
    const Connection error = view.OnLoadError.Connect(
        [&](LoadId done, const std::u16string&, bool) { over = over || done == id; });
    const Clock::time_point start = Clock::now();
    id = view.Load(std::u16string(url.begin(), url.end()));
    while (!over)
        g_main_context_iteration(nullptr, TRUE);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return loaded ? std::optional(ms) : std::nullopt;
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

double Median(const std::vector<double>& v) {
    bench::Spread s;
    for (const double x : v)
        s.add(x);
    return s.median();
}

// The network processes below this one, and their proportional set size.
bench::TreeMemory NetworkMemory() {
    bench::TreeMemory memory;
    long kb = 0;
    for (const pid_t pid : bench::process_tree(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitNetwork", 0) != 0)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string key; rollup >> key;) {
            if (key == "Pss:") {
                long value = 0;
                rollup >> value;
                kb += value;
                ++memory.processes;
                break;
            }
            rollup.ignore(1 << 16, '\n');
        }
    }
    memory.pss_mb = static_cast<double>(kb) / 1024.0;
    return memory;
}

// Each way's visits, interleaved, the order turned each round; false where
// one failed.
bool Measure(std::vector<Way>& ways, const testing::HttpServer& server, int rounds) {
    for (Way& way : ways) {
        way.view = std::make_unique<WebView>(WebView::Network::Own);
        way.view->SetProxy(way.proxy);
        if (!Visit(*way.view, server.url("/page?warm-up=" + way.name))) { // its processes start
            std::printf("%s: the first page did not load\n", way.name.c_str());
            return false;
        }
    }
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % ways.size();
            Way& way = ways[which];
            const std::string target =
                "/page?round=" + std::to_string(round) + "&way=" + std::to_string(which);
            const std::optional<double> ms = Visit(*way.view, server.url(target));
            if (!ms) {
                std::printf("%s: round %d failed\n", way.name.c_str(), round);
                return false;
            }
            way.ms.push_back(*ms);
        }
    return true;
}

// The visits that the server saw come from another way than their own.
int Astray(const std::vector<Way>& ways, const testing::HttpServer& server) {
    int astray = 0;
    for (const auto& r : server.requests("/page?round=")) {
        const std::size_t which = std::stoul(r.target.substr(r.target.rfind('=') + 1));
        if (which >= ways.size() || r.peer != ways[which].peer)
            ++astray;
    }
    return astray;
}

void Print(const std::vector<Way>& ways) {
    std::printf("%-38s %8s %8s %8s %8s\n", "way", "median", "mean", "p90", "max");
    for (const Way& way : ways)
        std::printf("%-38s %8.2f %8.2f %8.2f %8.2f\n", way.name.c_str(), Median(way.ms),
                    Mean(way.ms), Quantile(way.ms, 0.9), Quantile(way.ms, 1.0));
    for (std::size_t k = 1; k < ways.size(); ++k)
        std::printf("%s adds %.2f ms a visit (median; mean %.2f ms) (goal: at most 5 ms)\n",
                    ways[k].name.c_str(), Median(ways[k].ms) - Median(ways[0].ms),
                    Mean(ways[k].ms) - Mean(ways[0].ms));
}

// The network processes of the ways' views, against as many views more
// that share one.
void PrintMemory(const std::vector<Way>& ways, const testing::HttpServer& server) {
    const bench::TreeMemory own = NetworkMemory();
    std::vector<std::unique_ptr<WebView>> shared;
    for (std::size_t k = 0; k < ways.size(); ++k) {
        shared.push_back(std::make_unique<WebView>());
        Visit(*shared.back(), server.url("/page?shared=" + std::to_string(k)));
    }
    const bench::TreeMemory both = NetworkMemory();
    std::printf("network processes of %zu views of their own: %d, %.1f MB PSS; of %zu views "
                "sharing one: %d, %.1f MB more\n",
                ways.size(), own.processes, own.pss_mb, shared.size(),
                both.processes - own.processes, both.pss_mb - own.pss_mb);
}

int Run(int rounds) {
    testing::HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>a small page"});
    testing::Tinyproxy tinyproxy("127.0.0.11"),
        authenticated("127.0.0.14", {"BasicAuth quill secretpw"});
    testing::Microsocks microsocks("127.0.0.21");
    if (!tinyproxy.running() || !authenticated.running() || !microsocks.running()) {
        std::fputs("tinyproxy and microsocks are needed (scripts/install-deps.sh test)\n", stderr);
        return 1;
    }
    std::vector<Way> ways;
    ways.push_back({"direct", std::nullopt, "127.0.0.1", nullptr, {}});
    ways.push_back({"tinyproxy", tinyproxy.proxy(), "127.0.0.11", nullptr, {}});
    ways.push_back({"microsocks", microsocks.proxy(), "127.0.0.21", nullptr, {}});
    ways.push_back({"tinyproxy, credentials by the relay",
                    authenticated.proxy("quill", "secretpw"),
                    "127.0.0.14",
                    nullptr,
                    {}});
    if (!Measure(ways, server, rounds))
        return 1;
    const int astray = Astray(ways, server);
    std::printf("%d rounds; visits that came another way than their own: %d\n", rounds, astray);
    Print(ways);
    PrintMemory(ways, server);
    return astray == 0 ? 0 : 1;
}

} // namespace
} // namespace quillet

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    gtk_init(&argc, &argv);
    Gtk::Main::init_gtkmm_internals();
    return quillet::Run(rounds);
}

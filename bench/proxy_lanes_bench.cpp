// A host asked through several proxies: 40 services all on one loopback web
// host, one domain, pause 1 s. Through proxies.txt with 4 proxies (2
// tinyproxy, 2 microsocks) on 4 lanes, the host may be asked once a pause
// through each; directly, once a pause in all, whether on one lane or on 4
// (which add a margin to the pause). Each side runs from the command line as
// a user starts it, timed from its start to its exit; the sides take turns
// round by round and each ratio is taken within its round. The server checks
// that every request of the proxied side came through a proxy.
//
//   proxy_lanes_bench QUILLET [ROUNDS]
#include "child.h"
#include "spread.h"

#include "support/http_server.h"
#include "support/proxy_servers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kServices = 40;

enum class Way { Proxied, Direct, DirectFourLanes };
// The list is not proxies.txt: a run without --proxies would read that.
constexpr const char* kArgs[] = {"--lanes 4 --proxies exits.txt", "--lanes 1", "--lanes 4"};

struct Side {
    double seconds = 0; // from its start to its exit
    double asking = 0;  // from its first request to its last, as the server saw them
    std::size_t requests = 0;
    std::size_t direct = 0; // requests that came from no proxy
};

Side Measure(const fs::path& dir, const quillet::testing::HttpServer& server, Way way,
             const std::set<std::string>& proxy_peers) {
    fs::remove_all(dir / "result");
    fs::create_directories(dir / "result");
    const std::size_t before = server.requests("/p").size();
    const std::string command = "exec '" + (dir / "quillet").string() +
                                "' --domains domains.txt --pause 1 " +
                                kArgs[static_cast<int>(way)] + " >/dev/null 2>&1";
    const auto from = Clock::now();
    Child run({"/bin/sh", "-c", command}, dir);
    if (const int status = run.wait(600s); status != 0)
        throw Failure(std::string("the run with ") + kArgs[static_cast<int>(way)] + " ended with " +
                      std::to_string(status));
    Side side;
    side.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const auto requests = server.requests("/p");
    side.requests = requests.size() - before;
    for (std::size_t i = before; i < requests.size(); ++i)
        side.direct += proxy_peers.count(requests[i].peer) == 0;
    if (way != Way::Proxied && side.direct != side.requests)
        throw Failure("a direct run's request came through a proxy");
    if (side.requests > 0)
        side.asking =
            std::chrono::duration<double>(requests.back().at - requests[before].at).count();
    if (side.requests != kServices)
        throw Failure("a run asked " + std::to_string(side.requests) + " pages, not " +
                      std::to_string(kServices));
    return side;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: proxy_lanes_bench QUILLET [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-proxy-lanes-" + std::to_string(::getpid()));
    try {
        using quillet::testing::Microsocks;
        using quillet::testing::Tinyproxy;
        quillet::testing::HttpServer server;
        server.add("/p", {"<!DOCTYPE html><title>Service</title><p>A result page."});
        Tinyproxy http1("127.0.0.11"), http2("127.0.0.12");
        Microsocks socks1("127.0.0.13"), socks2("127.0.0.14");
        if (!http1.running() || !http2.running() || !socks1.running() || !socks2.running())
            throw Failure("tinyproxy and microsocks are needed (scripts/install-deps.sh test)");
        fs::remove_all(dir);
        fs::create_directories(dir / "launcher");
        fs::copy_file(argv[1], dir / "quillet");
        std::ofstream(dir / "launcher" / "index.html") << "<!DOCTYPE html><title>start</title>";
        {
            std::ofstream good(dir / "good.txt");
            for (int s = 0; s < kServices; ++s)
                good << server.url("/p?s=" + std::to_string(s) + "&d=site.ru") << "\n";
            std::ofstream(dir / "domains.txt") << "domain.example\n";
            std::ofstream proxies(dir / "exits.txt");
            for (const auto* p : {&http1, &http2})
                proxies << "http://127.0.0.1:" << p->port() << "\n";
            for (const auto* p : {&socks1, &socks2})
                proxies << "socks5://127.0.0.1:" << p->port() << "\n";
        }
        const std::set<std::string> peers = {http1.outgoing(), http2.outgoing(), socks1.outgoing(),
                                             socks2.outgoing()};
        std::vector<double> seconds[3];
        Spread spread[3], asking[3];
        std::size_t strays = 0;
        for (int round = 0; round < rounds; ++round)
            for (int turn = 0; turn < 3; ++turn) {
                // Each way first, second and last in turn.
                const auto way = static_cast<Way>((round + turn) % 3);
                const Side side = Measure(dir, server, way, peers);
                if (way == Way::Proxied)
                    strays += side.direct;
                seconds[static_cast<int>(way)].push_back(side.seconds);
                spread[static_cast<int>(way)].add(side.seconds);
                asking[static_cast<int>(way)].add(side.asking);
            }
        const Spread ratio = paired_ratio(seconds[0], seconds[1]);
        const Spread ratio4 = paired_ratio(seconds[0], seconds[2]);
        std::printf("%d services on one host, pause 1 s, one domain, %d rounds, %d cores\n",
                    kServices, rounds, static_cast<int>(std::thread::hardware_concurrency()));
        std::printf("%-28s %20s %26s\n", "", "run, s", "first to last request, s");
        const char* names[] = {"4 lanes through 4 proxies", "1 lane, directly",
                               "4 lanes, directly"};
        for (int k = 0; k < 3; ++k)
            std::printf("%-28s %20s %26s\n", names[k], spread[k].text().c_str(),
                        asking[k].text().c_str());
        std::printf("requests of the proxied runs that came directly: %zu (goal: none) %s\n",
                    strays, verdict(strays == 0));
        std::printf("against 4 lanes directly: %.2fx (%s)\n", ratio4.median(),
                    ratio4.text(2).c_str());
        std::printf("goal: the proxied run at most 0.3x the time of one lane directly: %.2fx (%s) "
                    "%s\n",
                    ratio.median(), ratio.text(2).c_str(), verdict(ratio.median() <= 0.3));
        fs::remove_all(dir);
        return ratio.median() <= 0.3 && strays == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "proxy_lanes_bench: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
}

// A run split into shards on one machine against the same run in one
// process: 4 shard processes of 2 lanes each against 1 of 2 lanes, over 40
// loopback web hosts whose pages take PAGE_MS to answer, as a real
// service's do (pause 0; each host still asked one page at a time). Each
// side runs from the command line as a user starts it, measured from
// outside for SECONDS after a warm-up: visits a second, the server's count
// of every process's requests together. Interleaved rounds; the ratio is
// taken round by round.
//
//   shards_bench QUILLET [SECONDS] [ROUNDS] [PAGE_MS]
#include "child.h"
#include "spread.h"

#include "support/http_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kHosts = 40;
constexpr int kDomains = 5000;
constexpr auto kWarmUp = 8s;

// Visits a second of `shards` processes (1: the whole run, no --shard).
double Measure(const fs::path& dir, quillet::testing::HttpServer& server, int shards,
               std::chrono::seconds window) {
    fs::remove_all(dir / "result");
    fs::create_directories(dir / "result");
    const std::string quillet = (dir / "quillet").string();
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < shards; ++i) {
        std::string command =
            "exec '" + quillet + "' --domains domains.txt --lanes 2 --pause 0 >/dev/null";
        if (shards > 1)
            command += " --shard " + std::to_string(i) + "/" + std::to_string(shards);
        children.push_back(
            std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", command}, dir));
    }
    std::this_thread::sleep_for(kWarmUp);
    const std::size_t from_count = server.requests("/p").size();
    const auto from = Clock::now();
    std::this_thread::sleep_for(window);
    const std::size_t visits = server.requests("/p").size() - from_count;
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    for (const auto& child : children)
        if (::kill(child->pid(), 0) != 0)
            throw Failure("a run ended inside its window");
    return static_cast<double>(visits) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shards_bench QUILLET [SECONDS] [ROUNDS] [PAGE_MS]\n");
        return 2;
    }
    const auto window = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 30);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int page_ms = argc > 4 ? std::atoi(argv[4]) : 400;
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-shards-" + std::to_string(::getpid()));
    try {
        quillet::testing::HttpServer server(kHosts);
        server.add("/p", {"<!DOCTYPE html><title>Service</title><p>A result page.", page_ms});
        fs::remove_all(dir);
        fs::create_directories(dir / "launcher");
        fs::copy_file(argv[1], dir / "quillet");
        std::ofstream(dir / "launcher" / "index.html") << "<!DOCTYPE html><title>start</title>";
        {
            std::ofstream good(dir / "good.txt");
            for (int h = 0; h < kHosts; ++h)
                good << server.url("/p?s=" + std::to_string(h) + "&d=site.ru", h) << "\n";
            std::ofstream domains(dir / "domains.txt");
            for (int d = 0; d < kDomains; ++d)
                domains << "domain" << d << ".example\n";
        }
        std::vector<double> one, four;
        Spread one_rate, four_rate;
        for (int round = 0; round < rounds; ++round)
            for (int side = 0; side < 2; ++side) {
                const bool sharded = (round % 2 == 0) == (side == 1);
                const double rate = Measure(dir, server, sharded ? 4 : 1, window);
                (sharded ? four : one).push_back(rate);
                (sharded ? four_rate : one_rate).add(rate);
            }
        const Spread ratio = paired_ratio(four, one);
        std::printf("%d hosts, pages of %d ms, 2 lanes a process, pause 0, %d s a side, "
                    "%d rounds, %d cores\n",
                    kHosts, page_ms, static_cast<int>(window.count()), rounds,
                    static_cast<int>(std::thread::hardware_concurrency()));
        std::printf("%-34s %18s\n", "one process (the whole run)", one_rate.text().c_str());
        std::printf("%-34s %18s\n", "4 shard processes", four_rate.text().c_str());
        std::printf("visits an hour: %.0f against %.0f\n", four_rate.median() * 3600,
                    one_rate.median() * 3600);
        std::printf("goal: 4 shards at least 3.5x the visits of one: %.2fx (%s) %s\n",
                    ratio.median(), ratio.text(2).c_str(), verdict(ratio.median() >= 3.5));
        fs::remove_all(dir);
        return ratio.median() >= 3.5 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shards_bench: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
}

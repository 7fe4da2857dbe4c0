// Start-up and idle memory: the program itself, started from its program
// folder, against the engine set up as the program sets it up and the
// engine's defaults, each showing the same start page. Timed from exec to
// the start page's load beacon (sent to a loopback server from its load
// event, so every side is timed from outside the same way); memory is the
// PSS of the process tree once idle. Interleaved rounds, median and range.
//
//   startup_bench QUILLET REFERENCE_VIEW [ROUNDS]
#include "child.h"
#include "spread.h"

#include "support/http_server.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum Side { kProgram, kSameSetup, kDefaults, kSides };
const char* kSideNames[kSides] = {"Quillet", "same-setup view", "defaults view"};

struct Sample {
    double start_ms = 0;
    TreeMemory memory;
};

Sample measure(const std::vector<std::string>& argv, const fs::path& dir,
               quillet::testing::HttpServer& server) {
    const std::size_t beacons = server.requests("/loaded").size();
    const auto started = Clock::now();
    Child child(argv, dir);
    while (server.requests("/loaded").size() == beacons) {
        if (Clock::now() - started > 60s)
            throw Failure(argv[0] + " never loaded its start page");
        std::this_thread::sleep_for(2ms);
    }
    Sample sample;
    sample.start_ms =
        std::chrono::duration<double, std::milli>(server.requests("/loaded").back().at - started)
            .count();
    std::this_thread::sleep_for(3s); // idle
    sample.memory = tree_memory(child.pid());
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench QUILLET REFERENCE_VIEW [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    quillet::testing::HttpServer server;
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "launcher");
    fs::create_directories(dir / "result");
    // The program finds its start page beside itself.
    fs::copy_file(argv[1], dir / "quillet");
    std::ofstream(dir / "launcher" / "index.html")
        << "<!DOCTYPE html><html><head><meta charset=utf-8><title>start</title></head>"
           "<body onload=\"navigator.sendBeacon('"
        << server.url("/loaded") << "')\"><h1>Quillet</h1><p>Start page.</p></body></html>";
    std::ofstream(dir / "good.txt") << "";
    std::ofstream(dir / "pages.txt")
        << "file://" << (dir / "launcher" / "index.html").string() << "\n";
    const std::string reference = fs::absolute(argv[2]).string();

    Spread start[kSides];
    Spread pss[kSides];
    Spread processes[kSides];
    try {
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < kSides; ++k) {
                const Side side = static_cast<Side>((round + k) % kSides);
                const Sample s =
                    side == kProgram
                        ? measure({(dir / "quillet").string()}, dir, server)
                        : measure({reference, side == kSameSetup ? "same-setup" : "defaults",
                                   (dir / "pages.txt").string()},
                                  dir, server);
                start[side].add(s.start_ms);
                pss[side].add(s.memory.pss_mb);
                processes[side].add(s.memory.processes);
            }
    } catch (const Failure& e) {
        std::printf("start-up: FAILED: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    std::printf("start-up and idle memory, median (range) of %d rounds:\n", rounds);
    for (int s = 0; s < kSides; ++s)
        std::printf("  %-16s start page loaded after %s ms; idle PSS %s MB in %s processes\n",
                    kSideNames[s], start[s].text(0).c_str(), pss[s].text().c_str(),
                    processes[s].text(0).c_str());
    const double ratio = start[kProgram].median() / start[kSameSetup].median();
    const double extra = pss[kProgram].median() - pss[kSameSetup].median();
    std::printf("  start-up Quillet / same-setup view: %.2fx (goal <= 1.3x: %s)\n", ratio,
                verdict(ratio <= 1.3));
    std::printf("  idle memory Quillet - same-setup view: %+.1f MB (goal <= +10 MB: %s)\n", extra,
                verdict(extra <= 10));
    std::printf("  the sandbox and the ephemeral context (same-setup - defaults): %+.0f ms to "
                "start, %+.1f MB\n",
                start[kSameSetup].median() - start[kDefaults].median(),
                pss[kSameSetup].median() - pss[kDefaults].median());
}

// Start-up of Quillet against the bare WebKitGTK view: time from exec to the
// start page's load event, and resident memory of the whole process tree once
// idle. The start page sends a beacon to a loopback server from its load
// event, so both programs are timed from outside the same way.
#include "../tests/http_server.h"
#include "process_tree.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double start_ms = 0;
    double memory_mb = 0;
};

Sample measure(const std::vector<std::string>& argv, const fs::path& work_dir,
               quillet::testing::HttpServer& server) {
    const std::size_t beacons = server.requests("/loaded").size();
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    pid_t pid = 0;
    const auto started = Clock::now();
    posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    Sample sample;
    while (server.requests("/loaded").size() == beacons && Clock::now() - started < 60s)
        std::this_thread::sleep_for(2ms);
    if (server.requests("/loaded").size() == beacons) {
        std::fprintf(stderr, "%s never loaded its start page\n", args[0]);
        std::exit(1);
    }
    sample.start_ms =
        std::chrono::duration<double, std::milli>(server.requests("/loaded").back().at - started)
            .count();
    std::this_thread::sleep_for(3s); // idle
    sample.memory_mb = quillet::bench::tree_resident_mb(pid);
    const auto tree = quillet::bench::process_tree(pid);
    for (const pid_t p : tree)
        ::kill(p, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(1s);
    return sample;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_bench QUILLET BARE_VIEW\n");
        return 2;
    }
    quillet::testing::HttpServer server;
    const fs::path dir = fs::temp_directory_path() / "quillet-startup-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "launcher");
    fs::create_directories(dir / "result");
    // Quillet finds its start page beside itself.
    fs::copy_file(argv[1], dir / "quillet");
    std::ofstream(dir / "launcher" / "index.html")
        << "<!DOCTYPE html><html><head><meta charset=utf-8><title>start</title></head>"
           "<body onload=\"new Image().src='"
        << server.url("/loaded")
        << "?'+Date.now()\">"
           "<h1>Quillet</h1><p>Start page.</p></body></html>";
    std::ofstream(dir / "good.txt") << "";
    const std::string page = "file://" + (dir / "launcher" / "index.html").string();

    constexpr int kRounds = 5;
    std::vector<double> q_start, q_mem, b_start, b_mem;
    for (int round = 0; round < kRounds; ++round) {
        const Sample b = measure({fs::absolute(argv[2]).string(), page}, dir, server);
        const Sample q = measure({(dir / "quillet").string()}, dir, server);
        b_start.push_back(b.start_ms);
        b_mem.push_back(b.memory_mb);
        q_start.push_back(q.start_ms);
        q_mem.push_back(q.memory_mb);
    }
    std::printf(
        "start-up to the start page's load (median of %d): Quillet %.0f ms, bare view %.0f ms, "
        "ratio %.2fx (goal <= 1.3x)\n",
        kRounds, median(q_start), median(b_start), median(q_start) / median(b_start));
    std::printf("idle resident memory of the process tree: Quillet %.1f MB, bare view %.1f MB, "
                "difference %+.1f MB (goal <= +30 MB)\n",
                median(q_mem), median(b_mem), median(q_mem) - median(b_mem));
    fs::remove_all(dir);
}

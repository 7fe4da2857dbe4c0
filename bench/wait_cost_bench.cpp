// What a run costs while it waits: the program's single-site run with pause
// 20, measured for 10 s between two visits, against the engine set up as the
// program sets it up, sitting on the same page loaded. CPU of each process
// tree, median and range of interleaved rounds.
//
//   wait_cost_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS]
#include "child.h"
#include "site_set.h"
#include "spread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kSettle = 3s;
constexpr auto kWindow = 10s;

double idle_cpu_ms(Child& child) {
    const double before = tree_cpu_seconds(child.pid());
    std::this_thread::sleep_for(kWindow);
    return (tree_cpu_seconds(child.pid()) - before) * 1e3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wait_cost_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const fs::path dir = fs::temp_directory_path() / ("quillet-wait-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Spread ours;
    Spread reference;
    try {
        SiteSet sites(1);
        sites.add_service("/p");
        for (int round = 0; round < rounds; ++round) {
            const int first = round * 10;
            {
                std::ofstream(dir / "good.txt") << sites.url("/p", first, 0) << "\n"
                                                << sites.url("/p", first + 1, 0) << "\n";
                Child program(
                    {fs::absolute(argv[1]).string(), "single", "20", (dir / "good.txt").string()});
                program.expect("ready", 60s);
                program.say("go");
                // The first visit comes after a second; the next one 20 s later.
                const auto until = Clock::now() + 30s;
                while (Clock::now() < until &&
                       sites.server().requests("/loaded?i=" + std::to_string(first) + "&").empty())
                    std::this_thread::sleep_for(10ms);
                const auto loaded = sites.loaded(first);
                std::this_thread::sleep_for(kSettle);
                ours.add(idle_cpu_ms(program));
                if (!sites.server().requests("/p?i=" + std::to_string(first + 1) + "&").empty() ||
                    Clock::now() - loaded > 18s)
                    throw Failure("the window was not between two visits");
            }
            {
                std::ofstream(dir / "pages.txt") << sites.url("/p", first + 5, 0) << "\n";
                Child view(
                    {fs::absolute(argv[2]).string(), "same-setup", (dir / "pages.txt").string()});
                view.expect("ready", 60s);
                std::this_thread::sleep_for(kSettle);
                reference.add(idle_cpu_ms(view));
            }
        }
    } catch (const Failure& e) {
        std::printf("wait cost: FAILED: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    std::printf("idle 10 s inside a run's wait (pause 20), CPU of the process tree, median "
                "(range) of %d rounds: Quillet %s ms, same-setup view on the same page %s ms; "
                "difference %+.1f ms (goal <= +3 ms: %s)\n",
                rounds, ours.text().c_str(), reference.text().c_str(),
                ours.median() - reference.median(),
                verdict(ours.median() - reference.median() <= 3));
}

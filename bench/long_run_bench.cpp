// A long multi-site run that looks like use: 8 domains x 40 services on 20
// web hosts, pages that take 0.3 to 2 s, pause 1, with 1 lane and with 8.
// Visits per hour (timed by the server, from the first request for a page
// to the last page's load beacon), CPU seconds per visit of the program's
// whole process tree, and its PSS at 10% and at 100% of the visits.
//
//   long_run_bench PROGRAM_SIDE [LANES...]      (default: 1 8)
#include "child.h"
#include "site_set.h"
#include "spread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kDomains = 8;
constexpr int kServices = 40;
constexpr int kHosts = 20;
// 320 visits: the memory readings fall at 32 and 320 page requests.
constexpr int kVisits = kDomains * kServices;

// The result of one run at one lane count; both memory readings cover the whole process tree.
struct Figures {
    double visits_per_hour = 0;
    double cpu_per_visit = 0;
    TreeMemory at_tenth;
    TreeMemory at_end;
};

Figures run(const std::string& program, int lanes) {
    SiteSet sites(kHosts);
    std::string good;
    for (int k = 0; k < kServices; ++k) {
        const std::string path = "/svc" + std::to_string(k);
        // The remainder lies between 0 and 1700, so delays run from 300 to 2000 ms: 300, 877,
        // 1454, then 330 for k = 3, where 1731 wraps to 30. Neighbours in the list thus differ
        // widely.
        sites.add_service(path, 300 + (k * 577) % 1701); // 0.3 to 2 s, spread over the list
        // Each host serves two services, k and k + 20.
        good += sites.url(path, k, k % kHosts) + "\n";
    }
    std::string domains;
    for (int d = 0; d < kDomains; ++d)
        domains += "domain" + std::to_string(d) + ".example\n";
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-long-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "good.txt") << good;
    std::ofstream(dir / "domains.txt") << domains;

    Figures f;
    {
        Child child({program, "multi", "1", std::to_string(lanes), (dir / "good.txt").string(),
                     (dir / "domains.txt").string()});
        child.expect("ready", 60s);
        // Read between "ready" and "go", so the CPU spent on starting up is left out of the cost
        // of a visit.
        const double cpu_before = tree_cpu_seconds(child.pid());
        child.say("go");
        bool tenth = false;
        bool end = false;
        const auto done = child.expect("done", 3600s, [&] {
            // Counts pages asked for, not pages loaded, so the last reading can fall while the
            // final pages are still on their way. The two flags make each reading happen once, at
            // the first call that sees its threshold reached.
            const std::size_t asked = sites.server().requests("/svc").size();
            if (!tenth && asked >= kVisits / 10) {
                f.at_tenth = tree_memory(child.pid());
                tenth = true;
            }
            if (!end && asked >= kVisits) {
                f.at_end = tree_memory(child.pid());
                end = true;
            }
        });
        // Must be read inside this block, while the child's process tree can still be measured.
        const double cpu = tree_cpu_seconds(child.pid()) - cpu_before;
        // The number follows the five characters of "done ". The end flag is checked as well,
        // because without it at_end would still hold no reading.
        if (std::atoi(done.text.c_str() + 5) != kVisits || !end)
            throw Failure("the run with " + std::to_string(lanes) + " lanes loaded " +
                          done.text.substr(5) + " of " + std::to_string(kVisits) + " visits");
        f.cpu_per_visit = cpu / kVisits;
    }
    fs::remove_all(dir);
    const auto asked = sites.server().requests("/svc");
    const auto beacons = sites.server().requests("/loaded");
    if (asked.empty() || beacons.empty())
        throw Failure("no page was asked for or loaded");
    // Takes the latest stamp over all beacons instead of relying on the order of the log.
    Clock::time_point last = beacons.front().at;
    for (const auto& b : beacons)
        last = std::max(last, b.at);
    const double hours = std::chrono::duration<double>(last - asked.front().at).count() / 3600;
    // For example, 320 visits in six minutes, 0.1 hours, are 3,200 an hour.
    f.visits_per_hour = kVisits / hours;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: long_run_bench PROGRAM_SIDE [LANES...]\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    std::vector<int> lanes;
    for (int i = 2; i < argc; ++i)
        lanes.push_back(std::atoi(argv[i]));
    if (lanes.empty())
        lanes = {1, 8};
    // Keyed by lane count, so a count given twice keeps its later run for the comparison below.
    std::map<int, Figures> figures;
    try {
        for (const int k : lanes) {
            figures[k] = run(program, k);
            const Figures& f = figures[k];
            // Growth relative to the early reading: 500 MB rising to 520 MB is +4% and passes, and
            // so does any shrinking.
            const double growth = 100 * (f.at_end.pss_mb - f.at_tenth.pss_mb) / f.at_tenth.pss_mb;
            std::printf("%d domains x %d services on %d hosts, pages of 0.3-2 s, pause 1, %d "
                        "lane%s: %.0f visits an hour; %.3f CPU s a visit; PSS %.1f MB (%d "
                        "processes) at 10%%, %.1f MB (%d processes) at 100%%: %+.1f%% (goal "
                        "<= 5%%: %s)\n",
                        kDomains, kServices, kHosts, k, k == 1 ? "" : "s", f.visits_per_hour,
                        f.cpu_per_visit, f.at_tenth.pss_mb, f.at_tenth.processes, f.at_end.pss_mb,
                        f.at_end.processes, growth, verdict(growth <= 5));
            // Shows each finished run at once even when the output is a pipe, as the next may take
            // long.
            std::fflush(stdout);
        }
    } catch (const Failure& e) {
        std::printf("long run: FAILED: %s\n", e.what());
        return 1;
    }
    // Needs both counts among the runs; other choices of lanes print no comparison. A missed goal
    // is just printed and leaves the exit code at 0, unlike a Failure, which returns 1.
    if (figures.count(1) && figures.count(8)) {
        const double speedup = figures[8].visits_per_hour / figures[1].visits_per_hour;
        std::printf("8 lanes / 1 lane: %.2fx the visits an hour (goal >= 6.5x: %s)\n", speedup,
                    verdict(speedup >= 6.5));
    }
}

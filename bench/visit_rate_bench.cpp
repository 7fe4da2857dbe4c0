// The visit rate at pause 0: the program's automatic single-site run against
// a view loading the same pages one after another, on one web host, on 20
// hosts, and on 20 hosts over HTTPS; and the program as it pictures every
// page for its reports against the program without the pictures. Each round runs every side once,
// in a rotating order; each side is a process of its own, timed by the server from its first
// request for a page to the last page's load beacon, each with a page already loaded before that.
// Prints the median and range of the rounds, the program's ratio to the engine set up as it sets it
// up, the sandbox's own cost, and CPU per page of each process tree.
//
//   visit_rate_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS [one,many,https]]
#include "child.h"
#include "site_set.h"
#include "spread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;

struct Sides {
    std::string program;
    std::string reference;
};

enum Side { kProgram, kSameSetup, kDefaults, kNoPictures, kSides };
const char* kSideNames[kSides] = {"Quillet", "same-setup view", "defaults view",
                                  "Quillet, no pictures"};

struct Figures {
    std::vector<double> rate[kSides];
    Spread cpu_ms[kSides];
    Spread between_ms[kSides];
};

struct Run {
    double rate = 0;       // pages a second
    double cpu_ms = 0;     // of the process tree, a page
    double between_ms = 0; // median from a page's load to the next page's request
};

class VisitRate {
public:
    VisitRate(const Sides& sides, int pages, int hosts, bool tls)
        : sides_(sides), pages_(pages), sites_(hosts), tls_(tls),
          dir_(fs::temp_directory_path() / ("quillet-visit-rate-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        if (tls_)
            certificate_ = sites_.add_tls();
    }
    ~VisitRate() { fs::remove_all(dir_); }

    Figures measure(int rounds) {
        Figures figures;
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < kSides; ++k) {
                const Side side = static_cast<Side>((round + k) % kSides);
                const Run run = one(side);
                figures.rate[side].push_back(run.rate);
                figures.cpu_ms[side].add(run.cpu_ms);
                figures.between_ms[side].add(run.between_ms);
            }
        return figures;
    }

private:
    // One side's run over pages of their own (so the server tells the runs
    // apart).
    Run one(Side side) {
        const int run = runs_++;
        const std::string path = "/p" + std::to_string(run);
        sites_.add_service(path);
        const int first = run * 1000;
        std::string pages;
        for (int i = 0; i < pages_; ++i)
            pages += sites_.url(path, first + i, i % sites_.hosts(), tls_) + "\n";

        std::vector<std::string> argv;
        // The window pictures every page it loads; one side runs it without.
        ::setenv("QUILLET_BENCH_THUMBNAILS", side == kNoPictures ? "off" : "on", 1);
        if (side == kProgram || side == kNoPictures) {
            write(dir_ / "good.txt", pages);
            argv = {sides_.program, "single", "0", (dir_ / "good.txt").string()};
        } else {
            write(dir_ / "pages.txt", sites_.warm_url() + "\n" + pages);
            argv = {sides_.reference, side == kSameSetup ? "same-setup" : "defaults",
                    (dir_ / "pages.txt").string()};
        }
        if (tls_)
            argv.push_back(certificate_.string());

        Child child(argv);
        child.expect("ready", std::chrono::seconds(60));
        const double cpu_before = tree_cpu_seconds(child.pid());
        child.say("go");
        const auto done = child.expect("done", std::chrono::seconds(900));
        const double cpu = tree_cpu_seconds(child.pid()) - cpu_before;
        if (std::atoi(done.text.c_str() + 5) != pages_)
            throw Failure(std::string(kSideNames[side]) + " loaded " + done.text.substr(5) +
                          " of " + std::to_string(pages_) + " pages");
        const auto requests = sites_.server().requests(path + "?");
        if (requests.size() < static_cast<std::size_t>(pages_))
            throw Failure(std::to_string(requests.size()) + " of " + std::to_string(pages_) +
                          " pages were asked for");
        const double seconds =
            std::chrono::duration<double>(sites_.loaded(first + pages_ - 1) - requests.front().at)
                .count();
        Spread between;
        for (int i = 0; i + 1 < pages_; ++i)
            if (const auto loaded = sites_.beacon(first + i))
                between.add(std::chrono::duration<double, std::milli>(requests[i + 1].at - *loaded)
                                .count());
        return {pages_ / seconds, cpu * 1e3 / pages_, between.median()};
    }

    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    Sides sides_;
    int pages_;
    SiteSet sites_;
    bool tls_;
    fs::path dir_;
    fs::path certificate_;
    int runs_ = 0;
};

void print(const char* label, int pages, const Figures& f) {
    Spread rate[kSides];
    for (int s = 0; s < kSides; ++s)
        for (const double r : f.rate[s])
            rate[s].add(r);
    const Spread ratio = paired_ratio(f.rate[kProgram], f.rate[kSameSetup]);
    std::printf("%s, %d pages at pause 0, pages/s, median (range) of %zu rounds:\n", label, pages,
                f.rate[kProgram].size());
    for (int s = 0; s < kSides; ++s)
        std::printf("  %-16s %s pages/s; CPU of its process tree %s ms a page; from a page's "
                    "load to the next request %s ms\n",
                    kSideNames[s], rate[s].text().c_str(), f.cpu_ms[s].text().c_str(),
                    f.between_ms[s].text(2).c_str());
    std::printf("  Quillet / same-setup view: %sx (goal >= 0.95x: %s)\n", ratio.text(2).c_str(),
                verdict(ratio.median() >= 0.95));
    const Spread pictures = paired_ratio(f.rate[kProgram], f.rate[kNoPictures]);
    std::printf("  Quillet picturing every page / Quillet without: %sx (goal >= 0.95x: %s)\n",
                pictures.text(2).c_str(), verdict(pictures.median() >= 0.95));
    std::printf("  the sandbox and the ephemeral context (same-setup - defaults): %+.2f ms a page "
                "(%+.1f pages/s)\n",
                1e3 / rate[kSameSetup].median() - 1e3 / rate[kDefaults].median(),
                rate[kSameSetup].median() - rate[kDefaults].median());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: visit_rate_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS [SETS]]\n");
        return 2;
    }
    const Sides sides{fs::absolute(argv[1]).string(), fs::absolute(argv[2]).string()};
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // Which page sets: "one", "many", "https"; all by default.
    const std::string sets = argc > 4 ? argv[4] : "one,many,https";
    try {
        if (sets.find("one") != std::string::npos)
            print("one web host", 300, VisitRate(sides, 300, 1, false).measure(rounds));
        if (sets.find("many") != std::string::npos)
            print("20 web hosts", 300, VisitRate(sides, 300, 20, false).measure(rounds));
        // Every request a TLS handshake through the front: fewer pages.
        if (sets.find("https") != std::string::npos)
            print("20 web hosts over HTTPS", 100, VisitRate(sides, 100, 20, true).measure(rounds));
    } catch (const Failure& e) {
        std::printf("visit rate: FAILED: %s\n", e.what());
        return 1;
    }
}

// The visit rate at pause 0: the program's automatic single-site run against
// a view loading the same pages one after another, on one web host, on 20
// hosts, and on 20 hosts over HTTPS; and the program as it pictures every
// page for its reports against the program without the pictures, and
// without the pictures and the pages' looks. Each round runs every side
// once, in a rotating order; each side is a process of its own, timed by the
// server from its first request for a page to the last page's load beacon,
// each with a page already loaded before that. Prints the median and range
// of the rounds, the program's ratio to the engine set up as it sets it up,
// the sandbox's own cost, and CPU per page of each process tree.
//
//   visit_rate_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS [one,many,https
//                    [BEFORE_PROGRAM_SIDE BEFORE_REFERENCE_VIEW]]]
//
// With the builds of an earlier version of the program, its sides run in
// the same rounds, interleaved, for figures before and after a change.
// QUILLET_BENCH_CORES (as taskset -c takes them, "0,1") holds every
// measured program to those cores; the harness and its server run apart.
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
    std::string program_before; // "" for none
    std::string reference_before;
};

enum Side {
    kProgram,
    kSameSetup,
    kDefaults,
    kNoPictures,
    kNoLooks,
    kProgramBefore,
    kSameSetupBefore,
    kNoPicturesBefore,
    kSides
};
const char* kSideNames[kSides] = {"Quillet",
                                  "same-setup view",
                                  "defaults view",
                                  "Quillet, no pictures",
                                  "Quillet, no pictures or looks",
                                  "Quillet before",
                                  "same-setup view before",
                                  "Quillet before, no pictures"};
bool Before(Side side) {
    return side >= kProgramBefore;
}
bool Program(Side side) {
    return side == kProgram || side == kNoPictures || side == kNoLooks || side == kProgramBefore ||
           side == kNoPicturesBefore;
}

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
        std::vector<Side> sides;
        for (int k = 0; k < kSides; ++k)
            if (!Before(static_cast<Side>(k)) || !sides_.program_before.empty())
                sides.push_back(static_cast<Side>(k));
        for (int round = 0; round < rounds; ++round)
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const Side side = sides[(static_cast<std::size_t>(round) + k) % sides.size()];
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
        if (const char* cores = std::getenv("QUILLET_BENCH_CORES"))
            argv = {"/usr/bin/taskset", "-c", cores};
        // The window pictures every page it loads and tells each page's look;
        // some sides run it without.
        const bool pictures = side != kNoPictures && side != kNoLooks && side != kNoPicturesBefore;
        ::setenv("QUILLET_BENCH_THUMBNAILS", pictures ? "on" : "off", 1);
        ::setenv("QUILLET_BENCH_LOOKS", side == kNoLooks ? "off" : "on", 1);
        if (Program(side)) {
            write(dir_ / "good.txt", pages);
            argv.insert(argv.end(), {Before(side) ? sides_.program_before : sides_.program,
                                     "single", "0", (dir_ / "good.txt").string()});
        } else {
            write(dir_ / "pages.txt", sites_.warm_url() + "\n" + pages);
            argv.insert(argv.end(), {Before(side) ? sides_.reference_before : sides_.reference,
                                     side == kDefaults ? "defaults" : "same-setup",
                                     (dir_ / "pages.txt").string()});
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
    std::printf("%s, %d pages at pause 0, pages/s, median (range) of %zu rounds:\n", label, pages,
                f.rate[kProgram].size());
    for (int s = 0; s < kSides; ++s)
        if (!f.rate[s].empty())
            std::printf("  %-29s %s pages/s; CPU of its process tree %s ms a page; from a page's "
                        "load to the next request %s ms\n",
                        kSideNames[s], rate[s].text().c_str(), f.cpu_ms[s].text().c_str(),
                        f.between_ms[s].text(2).c_str());
    const Spread ratio = paired_ratio(f.rate[kProgram], f.rate[kSameSetup]);
    std::printf("  Quillet / same-setup view: %sx (goal >= 0.95x: %s)\n", ratio.text(2).c_str(),
                verdict(ratio.median() >= 0.95));
    const Spread pictures = paired_ratio(f.rate[kProgram], f.rate[kNoPictures]);
    std::printf("  Quillet picturing every page / Quillet without: %sx (goal >= 0.97x: %s)\n",
                pictures.text(2).c_str(), verdict(pictures.median() >= 0.97));
    const Spread looks = paired_ratio(f.rate[kProgram], f.rate[kNoLooks]);
    std::printf("  Quillet picturing every page / Quillet without pictures or looks: %sx\n",
                looks.text(2).c_str());
    const double added = f.cpu_ms[kProgram].median() - f.cpu_ms[kNoLooks].median();
    std::printf("  CPU a page added by the picture and the look: %+.2f ms (goal <= 3 ms: %s)\n",
                added, verdict(added <= 3));
    std::printf("  from a page's load to the next request, Quillet: %.2f ms (goal <= 0.6 ms: %s); "
                "the same-setup view: %.2f ms\n",
                f.between_ms[kProgram].median(), verdict(f.between_ms[kProgram].median() <= 0.6),
                f.between_ms[kSameSetup].median());
    std::printf("  the sandbox, the ephemeral context and drawing without compositing "
                "(same-setup - defaults): %+.2f ms a page (%+.1f pages/s)\n",
                1e3 / rate[kSameSetup].median() - 1e3 / rate[kDefaults].median(),
                rate[kSameSetup].median() - rate[kDefaults].median());
    if (!f.rate[kProgramBefore].empty()) {
        std::printf(
            "  before: Quillet / same-setup view %sx, picturing / without %sx\n",
            paired_ratio(f.rate[kProgramBefore], f.rate[kSameSetupBefore]).text(2).c_str(),
            paired_ratio(f.rate[kProgramBefore], f.rate[kNoPicturesBefore]).text(2).c_str());
        std::printf("  Quillet now / Quillet before: %sx\n",
                    paired_ratio(f.rate[kProgram], f.rate[kProgramBefore]).text(2).c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc == 6 || argc > 7) {
        std::fprintf(stderr, "usage: visit_rate_bench PROGRAM_SIDE REFERENCE_VIEW [ROUNDS [SETS "
                             "[BEFORE_PROGRAM_SIDE BEFORE_REFERENCE_VIEW]]]\n");
        return 2;
    }
    Sides sides{fs::absolute(argv[1]).string(), fs::absolute(argv[2]).string(), "", ""};
    if (argc == 7) {
        sides.program_before = fs::absolute(argv[5]).string();
        sides.reference_before = fs::absolute(argv[6]).string();
    }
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

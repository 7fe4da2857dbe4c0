// Pages heavy to lay out and script, more lanes than cores: the program's
// multi-site run with 1 lane and with 4, on pages that build a large styled
// document, lay it out again and again (the same work whatever the
// machine's load, so they slow down when they share it) and pull scripts
// from other hosts. The page wait is set to 2.5 times what a page takes
// alone, measured first. Goals: with 4 lanes no service is left timed out
// where 1 lane left none, and the run takes less time than with 1 lane.
//
//   heavy_pages_bench PROGRAM_SIDE [LAYOUTS]
#include "child.h"
#include "spread.h"

#include "support/http_server.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kHosts = 8;
constexpr int kDomains = 3;

std::string HeavyPage(int layouts, const quillet::testing::HttpServer& server) {
    std::string scripts;
    for (int h = 0; h < kHosts; ++h)
        scripts +=
            "<script src='" + server.url("/lib.js?n=" + std::to_string(h), h) + "'></script>";
    return "<!DOCTYPE html><html><head><meta charset=utf-8><title>Heavy</title><style>"
           ".c{display:inline-block;margin:2px;padding:3px;border:1px solid #999;"
           "border-radius:4px;box-shadow:0 1px 4px #888;font:13px serif}"
           "</style>" +
           scripts +
           "</head><body><div id=r></div><script>"
           "var r=document.getElementById('r'),h='';"
           "for(var i=0;i<12000;i++)h+='<div class=c>item '+i+' <b>b</b> <i>i</i></div>';"
           "r.innerHTML=h;var s=0;"
           "for(var k=0;k<" +
           std::to_string(layouts) +
           ";k++){document.body.style.width=(500+(k%9)*60)+'px';s+=r.offsetHeight;}"
           "document.title='Heavy '+s;</script></body></html>";
}

struct Outcome {
    double seconds = 0;
    int loaded = 0;
    int timed_out = 0;
};

Outcome Run(const std::string& program, const fs::path& dir, int lanes, int domains,
            int page_wait) {
    {
        std::ofstream list(dir / "domains.txt");
        for (int d = 0; d < domains; ++d)
            list << "domain" << d << ".example\n";
    }
    ::setenv("QUILLET_BENCH_PAGE_WAIT", std::to_string(page_wait).c_str(), 1);
    Child child({program, "multi", "0", std::to_string(lanes), (dir / "good.txt").string(),
                 (dir / "domains.txt").string()});
    child.expect("ready", 60s);
    const auto started = Clock::now();
    child.say("go");
    const auto done = child.expect("done", 3600s);
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(done.at - started).count();
    std::sscanf(done.text.c_str(), "done %d %d", &outcome.loaded, &outcome.timed_out);
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: heavy_pages_bench PROGRAM_SIDE [LAYOUTS]\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    const int layouts = argc > 2 ? std::atoi(argv[2]) : 60;
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-heavy-" + std::to_string(::getpid()));
    try {
        quillet::testing::HttpServer server(kHosts);
        server.add("/heavy", {HeavyPage(layouts, server)});
        server.add("/lib.js", {"window.libs=(window.libs||0)+1;", 30, "text/javascript"});
        fs::create_directories(dir);
        {
            std::ofstream good(dir / "good.txt");
            for (int h = 0; h < kHosts; ++h)
                good << server.url("/heavy?d=site.ru", h) << "\n";
        }
        // What a page takes alone: one domain on one lane, a wait of a minute.
        const Outcome alone = Run(program, dir, 1, 1, 60'000);
        const double page = alone.seconds / kHosts;
        const int wait = std::max(3000, static_cast<int>(page * 2500));
        std::printf("a page alone: %.2f s; page wait %.1f s; %d domains x %d services\n", page,
                    wait / 1000.0, kDomains, kHosts);
        const Outcome one = Run(program, dir, 1, kDomains, wait);
        const Outcome four = Run(program, dir, 4, kDomains, wait);
        std::printf("%-8s %10s %8s %22s\n", "lanes", "seconds", "loaded", "services timed out");
        std::printf("%-8d %10.1f %8d %22d\n", 1, one.seconds, one.loaded, one.timed_out);
        std::printf("%-8d %10.1f %8d %22d\n", 4, four.seconds, four.loaded, four.timed_out);
        const bool kept = one.timed_out > 0 || four.timed_out == 0;
        const bool faster = four.seconds < one.seconds;
        std::printf("goal: no service left timed out with 4 lanes: %s\n", kept ? "ok" : "MISSED");
        std::printf("goal: 4 lanes faster than 1: %.2fx %s\n", one.seconds / four.seconds,
                    faster ? "ok" : "MISSED");
        fs::remove_all(dir);
        return kept && faster ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "heavy_pages_bench: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
}

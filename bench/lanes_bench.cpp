// Parallel lanes of the multi-site run: 8 domains x 8 loopback services whose
// pages take 1.5 s, pause 1, with 4 lanes against 1 lane in the same run;
// the process tree's memory (PSS) with each; and a 1,000-visit soak with 4
// lanes for memory growth.
#include "../tests/http_server.h"
#include "browser_bench.h"

#include <gtkmm/main.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace quillet;
using bench::Clock;

const char* kPage = "<!DOCTYPE html><title>service</title><h1>Service</h1>";

std::string domains(int count) {
    std::string text;
    for (int d = 0; d < count; ++d)
        text += "domain" + std::to_string(d) + ".example\n";
    return text;
}

// Rows of every visits report that ended as "loaded".
std::size_t loaded_rows(const std::filesystem::path& result) {
    std::size_t rows = 0;
    for (const auto& entry : std::filesystem::directory_iterator(result)) {
        const std::string report = quillet::testing::read_bytes(entry.path());
        if (entry.path().filename().string().rfind("visits-", 0) != 0)
            continue;
        for (std::size_t at = 0; (at = report.find(",loaded,200,", at)) != std::string::npos; ++at)
            ++rows;
    }
    return rows;
}

// One multi-site run; prints seconds to the end of the visits, loaded rows
// and the tree's PSS sampled in the middle of the visits.
int run(quillet::testing::HttpServer& server, int lanes, int domain_count, int services,
        int delay_ms, const char* pause) {
    std::string good;
    for (int s = 0; s < services; ++s) {
        server.add("/s" + std::to_string(s), {kPage, delay_ms});
        good += server.url("/s" + std::to_string(s) + "?d=site.ru") + "\r\n";
    }
    bench::BenchWindow window(good);
    window.form->Edit2.set_text(pause);
    window.form->Button4.clicked();
    window.form->Form2().Memo1.get_buffer()->set_text(domains(domain_count));
    window.form->Form2().Lanes.set_value(lanes);
    const std::size_t visits = static_cast<std::size_t>(domain_count * services);
    // The tree's PSS when a tenth, half and nine tenths of the visits are
    // served, while the lanes exist.
    struct Samples {
        quillet::testing::HttpServer* server;
        std::size_t visits;
        double mb[3] = {0, 0, 0};
    } samples{&server, visits};
    const guint sampler = g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
            auto* s = static_cast<Samples*>(data);
            const std::size_t served = s->server->requests("/s").size();
            const std::size_t at[3] = {s->visits / 10, s->visits / 2, s->visits * 9 / 10};
            for (int i = 0; i < 3; ++i)
                if (s->mb[i] == 0 && served >= at[i])
                    s->mb[i] = bench::tree_pss_mb(::getpid());
            return G_SOURCE_CONTINUE;
        },
        &samples);
    const auto start = Clock::now();
    window.form->Form2().Button1.clicked(); // the whole run, the sound's wait included
    g_source_remove(sampler);
    const double seconds = std::chrono::duration<double>(window.desktop.sound - start).count();
    std::printf("RESULT %f %zu %f %f %f\n", seconds,
                loaded_rows(window.dir.path() / "prog" / "result"), samples.mb[0], samples.mb[1],
                samples.mb[2]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        Gtk::Main kit(argc, argv);
        quillet::testing::HttpServer server;
        const int lanes = std::atoi(argv[2]);
        if (std::strcmp(argv[1], "soak") == 0)
            return run(server, lanes, 25, 40, 0, "0");
        return run(server, lanes, 8, 8, 1500, "1");
    }
    const auto one = bench::run_self("run 1");
    const auto four = bench::run_self("run 4");
    const auto soak = bench::run_self("soak 4");
    if (one.size() != 5 || four.size() != 5 || soak.size() != 5) {
        std::fprintf(stderr, "a side of the comparison did not finish\n");
        return 1;
    }
    std::printf("8 domains x 8 services, pages of 1.5 s, pause 1: 1 lane %.1f s, 4 lanes %.1f s: "
                "%.2fx faster (goal >= 3.3x); pages loaded to their end: %.0f and %.0f of 64\n",
                one[0], four[0], one[0] / four[0], one[1], four[1]);
    std::printf("process tree PSS in mid-run: 1 lane %.1f MB, 4 lanes %.1f MB: %+.1f MB a lane "
                "beyond the first (goal <= +120 MB)\n",
                one[3], four[3], (four[3] - one[3]) / 3);
    std::printf("soak, 1000 visits with 4 lanes, pause 0: PSS %.1f MB after 100 visits, %.1f MB "
                "after 900: %+.1f%% (goal under 10%%); %.0f loaded, in %.1f s\n",
                soak[2], soak[4], 100.0 * (soak[4] - soak[2]) / soak[2], soak[1], soak[0]);
}

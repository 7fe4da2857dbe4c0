// A soak of the multi-site run: 100 domains x 10 services with pause 0
// against a loopback server. Prints the visit rate, the process tree's memory
// after 100 and after 1,000 visits, and how long the result phase takes to
// write the lists of 100 domains.
#include "../tests/http_server.h"
#include "browser_bench.h"

#include <gtkmm/main.h>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace quillet;
    using bench::Clock;
    Gtk::Main kit(argc, argv);
    constexpr int kDomains = 100;
    constexpr int kServices = 10;

    quillet::testing::HttpServer server;
    std::string good;
    for (int s = 0; s < kServices; ++s)
        good += server.url("/s" + std::to_string(s) + "?d=site.ru") + "\r\n";
    std::string domains;
    for (int d = 0; d < kDomains; ++d)
        domains += "domain" + std::to_string(d) + ".example\n";

    bench::BenchWindow window(good);
    TForm1& form = *window.form;
    form.Edit2.set_text("0");

    // Every visit shows its template in Edit3, and consecutive templates
    // differ: its changes count the visits.
    int visits = 0;
    double mb_100 = 0;
    double mb_1000 = 0;
    Clock::time_point last_visit;
    form.Edit3.signal_changed().connect([&] {
        ++visits;
        if (visits == 100)
            mb_100 = bench::tree_resident_mb(::getpid());
        if (visits == kDomains * kServices) {
            mb_1000 = bench::tree_resident_mb(::getpid());
            last_visit = Clock::now();
        }
    });

    form.Button4.clicked();
    form.Form2().Memo1.get_buffer()->set_text(domains);
    const auto start = Clock::now();
    form.Form2().Button1.clicked(); // the whole run
    const double visiting = std::chrono::duration<double>(last_visit - start).count();
    const double result_phase =
        std::chrono::duration<double, std::milli>(window.desktop.sound - last_visit).count();
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f :
         std::filesystem::directory_iterator(window.dir.path() / "prog" / "result"))
        ++files;

    std::printf("%d domains x %d services, pause 0: %d visits in %.1f s = %.0f visits/s; "
                "%zu requests reached the server\n",
                kDomains, kServices, visits, visiting, visits / visiting,
                server.requests("/s").size());
    std::printf("process tree memory: %.1f MB after 100 visits, %.1f MB after 1000, growth %+.1f%% "
                "(goal under 10%%)\n",
                mb_100, mb_1000, 100.0 * (mb_1000 - mb_100) / mb_100);
    std::printf("result phase (reload good.txt, write %zu files for %d domains): %.0f ms\n", files,
                kDomains, result_phase);
    return visits == kDomains * kServices && files == 3 * kDomains ? 0 : 1;
}

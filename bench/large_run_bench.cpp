// A command-line run over 100,000 domains against one over 10: what a visit
// costs the program must not grow with the run. 300 services on 3 loopback
// web hosts, 4 lanes, pause 0, tiny pages; each run measured from outside
// for SECONDS after a warm-up: the time from start to its first request,
// visits a second (the server's count), CPU of the program's main process a
// visit, and that process's resident memory at the end. Interleaved rounds,
// median and range.
//
//   large_run_bench QUILLET [SECONDS] [ROUNDS] [DOMAINS]
#include "child.h"
#include "spread.h"

#include "support/http_server.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace quillet::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every domain is visited on each service, so the run over 10 domains holds 3,000 visits and may
// end inside the window, while 100,000 domains make 30 million.
constexpr int kServices = 300;
constexpr int kHosts = 3;
// Counted into neither the rate nor the CPU figure, whose baselines are read after it; the time to
// the first request is settled before it.
constexpr auto kWarmUp = 5s;

// CPU seconds of one process, its children aside.
double ProcessCpuSeconds(pid_t pid) {
    // The second field is the process name in parentheses and may itself hold spaces or a bracket,
    // so splitting starts two characters after the last ')', at field 3. If the file is gone the
    // text is empty, rfind gives npos, npos + 2 wraps to 1, and substr throws std::out_of_range.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are user and system time in clock ticks: at 100 ticks a second, 250 and 50
    // make 3.0 s.
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The kernel gives the figure in kB, and stod skips the blanks before the number and stops at the
// unit: 204800 kB becomes 200 MB. A process that has exited but is not yet reaped has no such
// line, which ends in the throw.
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    throw Failure("no memory figure for the program");
}

// One run's figures. The rate and the CPU are averages over the window after the warm-up; the
// memory is the last reading taken.
struct Sample {
    double first_ms = 0;
    double visits_per_second = 0;
    double cpu_ms_per_visit = 0;
    double rss_mb = 0;
};

Sample Measure(const std::string& quillet, const fs::path& dir,
               quillet::testing::HttpServer& server, int domains, std::chrono::seconds window) {
    {
        // The block closes the stream, so the whole list is on file before the program starts to
        // read it.
        std::ofstream list(dir / "domains.txt");
        for (int d = 0; d < domains; ++d)
            list << "domain" << d << ".example\n";
    }
    fs::remove_all(dir / "result");
    fs::create_directories(dir / "result");
    // The server outlives the runs and its log keeps the earlier ones' requests, so every count
    // here is a difference from a starting value.
    const std::size_t before = server.requests("/p").size();
    // Taken before the child is created, so the first-request time includes the shell and the
    // program's own start.
    const auto started = Clock::now();
    // Its lines go nowhere: a pipe nobody reads would stop it.
    Child child(
        {"/bin/sh", "-c",
         "exec '" + quillet + "' --domains domains.txt --lanes 4 --pause 0 --json >/dev/null"},
        dir);
    while (server.requests("/p").size() == before) {
        if (Clock::now() - started > 120s)
            throw Failure("the run never asked for a page");
        std::this_thread::sleep_for(5ms);
    }
    Sample sample;
    // Uses the stamp the server put on the newest request so far, not the moment the loop above
    // noticed it.
    sample.first_ms =
        std::chrono::duration<double, std::milli>(server.requests("/p").back().at - started)
            .count();
    std::this_thread::sleep_for(kWarmUp);
    const std::size_t visits_from = server.requests("/p").size();
    const double cpu_from = ProcessCpuSeconds(child.pid());
    const auto from = Clock::now();
    // Read every 200 ms, until the window ends or the run does (a run of 10
    // domains may): the last reading counts.
    std::size_t visits = 0;
    double cpu = 0, seconds = 0;
    while (Clock::now() - from < window) {
        std::this_thread::sleep_for(200ms);
        const fs::path status = "/proc/" + std::to_string(child.pid()) + "/status";
        // Signal 0 tests for existence without sending anything. An exited child that is not yet
        // reaped passes both tests; the memory reading below then throws, and the catch ends the
        // loop.
        if (::kill(child.pid(), 0) != 0 || !fs::exists(status))
            break;
        try {
            const double cpu_now = ProcessCpuSeconds(child.pid());
            const double rss = ResidentMb(child.pid());
            const std::size_t asked = server.requests("/p").size();
            if (cpu_now < cpu_from)
                break; // it ended between two readings
            // Stored after all three readings have succeeded, so a throw halfway leaves the
            // previous set whole, with CPU, visits and seconds covering the same span.
            cpu = cpu_now - cpu_from;
            sample.rss_mb = rss;
            visits = asked - visits_from;
            seconds = std::chrono::duration<double>(Clock::now() - from).count();
        } catch (const std::exception&) {
            break;
        }
    }
    // A shorter span would give too rough an average. A SECONDS argument well under 10 ends here
    // too.
    if (seconds < 10 || visits == 0)
        throw Failure("the run ended before 10 s of its window");
    sample.visits_per_second = static_cast<double>(visits) / seconds;
    // For example, 3 s of CPU over 1,500 visits is 2 ms a visit.
    sample.cpu_ms_per_visit = cpu * 1000 / static_cast<double>(visits);
    return sample;
}

} // namespace

// Exits with 0 when all four goals are met, 1 when one is missed or an exception ends the run, and
// 2 on a missing argument.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: large_run_bench QUILLET [SECONDS] [ROUNDS] [DOMAINS]\n");
        return 2;
    }
    const auto window = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 45);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int many = argc > 4 ? std::atoi(argv[4]) : 100'000;
    // The process id keeps two benches running at once out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-large-run-" + std::to_string(::getpid()));
    try {
        quillet::testing::HttpServer server(kHosts);
        server.add("/p", {"<!DOCTYPE html><title>Service</title><p>A result page."});
        fs::remove_all(dir);
        fs::create_directories(dir / "launcher");
        fs::copy_file(argv[1], dir / "quillet");
        std::ofstream(dir / "launcher" / "index.html") << "<!DOCTYPE html><title>start</title>";
        {
            std::ofstream good(dir / "good.txt");
            // Service s goes to host s % 3, so each host gets 100. The query makes the URLs differ
            // while all of them still count under /p.
            for (int s = 0; s < kServices; ++s)
                good << server.url("/p?s=" + std::to_string(s) + "&d=site.ru", s % kHosts) << "\n";
        }
        const std::string quillet = (dir / "quillet").string();
        // Index 0 is the small run and 1 the large one, here and in the four arrays below.
        const int sizes[] = {10, many};
        Spread first[2], rate[2], cpu[2], rss[2];
        for (int round = 0; round < rounds; ++round)
            for (int side = 0; side < 2; ++side) {
                // Round 0 runs small then large, round 1 large then small, so a slow drift of the
                // machine does not weigh on one side.
                const int k = round % 2 == 0 ? side : 1 - side;
                const Sample s = Measure(quillet, dir, server, sizes[k], window);
                first[k].add(s.first_ms);
                rate[k].add(s.visits_per_second);
                cpu[k].add(s.cpu_ms_per_visit);
                rss[k].add(s.rss_mb);
            }
        std::printf("%d services on %d hosts, 4 lanes, pause 0, %d s a run, %d rounds\n", kServices,
                    kHosts, static_cast<int>(window.count()), rounds);
        std::printf("%-28s %18s %18s\n", "", "10 domains",
                    (std::to_string(many) + " domains").c_str());
        std::printf("%-28s %18s %18s\n", "first request, ms", first[0].text().c_str(),
                    first[1].text().c_str());
        std::printf("%-28s %18s %18s\n", "visits a second", rate[0].text().c_str(),
                    rate[1].text().c_str());
        std::printf("%-28s %18s %18s\n", "main process CPU a visit, ms", cpu[0].text().c_str(),
                    cpu[1].text().c_str());
        std::printf("%-28s %18s %18s\n", "main process RSS, MB", rss[0].text().c_str(),
                    rss[1].text().c_str());
        // Judged on the large run alone; the other three goals compare the medians of both sizes,
        // so 9 visits a second against 10 gives 0.90 and still passes.
        const bool first_ok = first[1].median() <= 2000;
        const double rate_ratio = rate[1].median() / rate[0].median();
        const double cpu_ratio = cpu[1].median() / cpu[0].median();
        const double rss_more = rss[1].median() - rss[0].median();
        std::printf("goal: first request within 2 s: %.0f ms %s\n", first[1].median(),
                    first_ok ? "ok" : "MISSED");
        std::printf("goal: visits a second within 10%%: %.2fx %s\n", rate_ratio,
                    rate_ratio >= 0.9 ? "ok" : "MISSED");
        std::printf("goal: CPU a visit within 10%%: %.2fx %s\n", cpu_ratio,
                    cpu_ratio <= 1.1 ? "ok" : "MISSED");
        std::printf("goal: RSS within +100 MB: %+.0f MB %s\n", rss_more,
                    rss_more <= 100 ? "ok" : "MISSED");
        fs::remove_all(dir);
        // Repeats the limits of the printed lines above; change them together, or the exit code
        // will disagree with the text.
        return first_ok && rate_ratio >= 0.9 && cpu_ratio <= 1.1 && rss_more <= 100 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_run_bench: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
}

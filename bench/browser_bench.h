// What the browser benchmarks share: a main window on a temporary program
// folder, a desktop that only notes what it is asked, and running oneself in
// a fresh process for each side of a comparison.
#pragma once

#include "../tests/gui_support.h"
#include "process_tree.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

class NotingDesktop : public Desktop {
public:
    void open_uri(const std::string&) override { opened = Clock::now(); }
    void play_sound(const std::filesystem::path&) override { sound = Clock::now(); }
    void stop_sound() override {}
    void notify(const std::string&) override {}
    Clock::time_point sound{}, opened{};
};

class BenchWindow {
public:
    explicit BenchWindow(const std::string& good_txt) {
        dir.write("good.txt", good_txt);
        dir.write("bad.txt", "");
        // The program's own waits, not the short ones of the tests.
        form = quillet::testing::OpenMainWindow(dir, desktop, code_page, loop, RunLimits{});
    }

    quillet::testing::TempDir dir;
    NotingDesktop desktop;
    CodePage code_page{"UTF-8"};
    GlibEventLoop loop;
    std::unique_ptr<TForm1> form;
};

// Runs this program again with `mode` and returns the numbers it prints on
// its line that starts with "RESULT".
inline std::vector<double> run_self(const std::string& mode) {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    const std::string command = std::string(exe) + " " + mode;
    std::vector<double> numbers;
    if (FILE* child = ::popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, child)) {
            if (std::string(line).rfind("RESULT", 0) != 0)
                continue;
            char* p = line + 6;
            char* end = nullptr;
            for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
                numbers.push_back(v);
                p = end;
            }
        }
        ::pclose(child);
    }
    return numbers;
}

} // namespace quillet::bench

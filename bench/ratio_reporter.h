// A console reporter that also keeps each benchmark's time per iteration, so
// a benchmark program can print ratios against its baselines at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace quillet::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "label: a / b = ratio (goal)" for two recorded benchmarks.
    void ratio(const std::string& label, const std::string& a, const std::string& b,
               const char* goal) const {
        const auto ia = seconds_.find(a);
        const auto ib = seconds_.find(b);
        if (ia == seconds_.end() || ib == seconds_.end() || ib->second <= 0) {
            std::printf("%s: not measured\n", label.c_str());
            return;
        }
        std::printf("%s: %.1f ms / %.1f ms = %.2fx (goal %s)\n", label.c_str(), ia->second * 1e3,
                    ib->second * 1e3, ia->second / ib->second, goal);
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace quillet::bench

// The run engine alone: the schedule, the host slots, the lane driver and
// the record, set up as the multi-site run sets them up, with browsers that
// end every page as soon as events are dispatched. What a visit costs the
// engine (take, ask, end, done, the domain's report let go) at 10^3, 10^6
// and 10^8 pairs, measured over visits in the middle of the run, and the
// memory the run holds.
//
//   engine_bench [--benchmark_filter=...]
// Each case prints ns per visit and the process's resident memory (rss_mb)
// and its peak (peak_mb) as counters; run the 10^8 case alone for its peak.
#include "engine/lane_driver.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "lists/string_list.h"
#include "lists/substitution.h"
#include "store/service_history.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace quillet;

// A loop whose clock moves only when it waits.
class InstantLoop : public EventLoop {
public:
    std::uint32_t tick() override { return now_; }
    void dispatch_pending() override {
        while (!posted_.empty()) {
            auto next = std::move(posted_.front());
            posted_.pop_front();
            next();
        }
    }
    void wait(std::uint32_t milliseconds) override {
        if (posted_.empty())
            now_ += milliseconds;
        dispatch_pending();
    }
    bool terminating() override { return false; }
    void post(std::function<void()> f) { posted_.push_back(std::move(f)); }
    void advance(std::uint32_t milliseconds) { now_ += milliseconds; }

private:
    std::uint32_t now_ = 1000;
    std::deque<std::function<void()>> posted_;
};

// A browser whose pages end at the next dispatch, a millisecond on: 200, or 429 with a
// Retry-After of a second for every `hold_every`-th request to host 0.
class InstantBrowser : public Browser {
public:
    InstantBrowser(InstantLoop& loop, int hold_every) : loop_(loop), hold_every_(hold_every) {}
    LoadId Load(const std::u16string& url, const PageQuestion&) override {
        const LoadId id = ++last_;
        PageEnd end{url, 200, PageShows::NotAsked, -1};
        if (hold_every_ > 0 && url.find(u"//h0.") != std::u16string::npos &&
            ++host0_ % hold_every_ == 0) {
            end.status = 429;
            end.retry_after = 1;
        }
        loop_.post([this, id, end] {
            loop_.advance(1);
            OnLoadEnd.Emit(id, end);
        });
        return id;
    }
    void SetProxy(const std::optional<Proxy>&) override {}
    void Stop() override {}
    void GiveUp() override {}

private:
    InstantLoop& loop_;
    int hold_every_;
    LoadId last_ = 0;
    int host0_ = 0;
};

std::size_t MemoryMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoul(line.substr(std::string(field).size())) / 1024;
    return 0;
}

// One run of `domains` x `services` pairs on `hosts` hosts and 4 lanes,
// pause 0, as the multi-site run drives it.
class EngineRun {
public:
    EngineRun(std::size_t domains, std::size_t services, std::size_t hosts, int hold_every) {
        for (std::size_t s = 0; s < services; ++s) {
            const std::string t = "https://h" + std::to_string(s % hosts) + ".example/s" +
                                  std::to_string(s) + "/site.ru";
            list_.Add(std::u16string(t.begin(), t.end()));
        }
        for (std::size_t d = 0; d < domains; ++d) {
            const std::string name = "domain" + std::to_string(d) + ".ru";
            domains_.emplace_back(name.begin(), name.end());
        }
        record_.Start(domains_);
        schedule_ = std::make_unique<VisitSchedule>(domains_.size(), list_, true);
        schedule_->SetHosts(AddressHosts(domains_));
        for (int k = 0; k < 4; ++k) {
            browsers_.push_back(std::make_unique<InstantBrowser>(loop_, hold_every));
            lanes_.push_back(std::make_unique<Lane>(*browsers_.back(), record_, loop_));
        }
        rules_.address = [](const std::u16string& t, const std::u16string& d) {
            return BrowserSubstitution(t, d);
        };
        rules_.pause = [] { return 0; };
        events_.asked = [this](std::size_t, VisitId) { ++made_; };
        // As the multi-site run lets visits go (its reports aside).
        events_.ended = [this](std::size_t, VisitId id) {
            const std::size_t d = record_[id].domain;
            if (schedule_->Finished(d)) {
                tally_.Add(record_.VisitsOf(d));
                record_.Release(d);
            } else if (schedule_->FirstTriesDone(d) && first_tries_.insert(d).second) {
                tally_.Add(record_.VisitsOf(d));
                record_.ReleaseSettled(d);
            }
        };
    }

    std::size_t made() const { return made_; }
    // Makes `visits` visits; false once the run has none left.
    bool Visit(std::size_t visits) {
        std::vector<Lane*> lanes;
        for (auto& lane : lanes_)
            lanes.push_back(lane.get());
        LaneDriver(loop_, record_, lanes)
            .Run(*schedule_, domains_, rules_, events_, stop_, {visits, true});
        return !schedule_->AllTaken();
    }

private:
    InstantLoop loop_;
    StringList list_;
    std::vector<std::u16string> domains_;
    RunRecord record_;
    ServiceTally tally_;
    std::unique_ptr<VisitSchedule> schedule_;
    std::vector<std::unique_ptr<InstantBrowser>> browsers_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    LaneRules rules_;
    LaneEvents events_;
    bool stop_ = false;
    std::size_t made_ = 0;
    std::set<std::size_t> first_tries_;
};

// Arguments: domains, services, hosts, every how many requests host 0 asks
// for a wait (0: never).
void BM_Visit(benchmark::State& state) {
    const auto domains = static_cast<std::size_t>(state.range(0));
    const auto services = static_cast<std::size_t>(state.range(1));
    const auto hosts = static_cast<std::size_t>(state.range(2));
    const auto hold_every = static_cast<int>(state.range(3));
    constexpr std::size_t kBatch = 1000;
    auto run = std::make_unique<EngineRun>(domains, services, hosts, hold_every);
    // Into the run before measuring: the lanes spread over the domains.
    run->Visit(std::min<std::size_t>(domains * services / 2, 50'000));
    std::size_t made = 0;
    for (auto _ : state) {
        const std::size_t before = run->made();
        const bool more = run->Visit(kBatch);
        made += run->made() - before;
        if (!more) {
            state.PauseTiming();
            run = std::make_unique<EngineRun>(domains, services, hosts, hold_every);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(made));
    state.counters["per_visit"] = benchmark::Counter(
        static_cast<double>(made), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rss_mb"] = static_cast<double>(MemoryMb("VmRSS:"));
    state.counters["peak_mb"] = static_cast<double>(MemoryMb("VmHWM:"));
}

// 10^3, 10^6 and 10^8 pairs over 1000 services on 10 hosts; then the
// worst cases for scans: 3 hosts for 4 lanes (a free lane finds every
// host busy), and the busiest host held by Retry-After again and again.
BENCHMARK(BM_Visit)
    ->ArgNames({"domains", "services", "hosts", "hold_every"})
    ->Args({1, 1000, 10, 0})
    ->Args({1000, 1000, 10, 0})
    ->Args({100'000, 1000, 10, 0})
    ->Args({1, 1000, 3, 0})
    ->Args({100'000, 1000, 3, 0})
    ->Args({1, 1000, 10, 50})
    ->Args({100'000, 1000, 10, 50})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// One whole run, every pair and second try, for the peak of its memory:
// 10^8 pairs, the busiest host held again and again.
void BM_WholeRun(benchmark::State& state) {
    for (auto _ : state) {
        EngineRun run(static_cast<std::size_t>(state.range(0)),
                      static_cast<std::size_t>(state.range(1)),
                      static_cast<std::size_t>(state.range(2)), static_cast<int>(state.range(3)));
        while (run.Visit(1'000'000)) {
        }
        state.counters["visits"] = static_cast<double>(run.made());
        state.counters["per_visit"] =
            benchmark::Counter(static_cast<double>(run.made()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    const std::size_t peak = MemoryMb("VmHWM:");
    state.counters["peak_mb"] = static_cast<double>(peak);
    if (peak > 200)
        state.SkipWithError("the run's memory went past its goal of 200 MB");
}
BENCHMARK(BM_WholeRun)
    ->ArgNames({"domains", "services", "hosts", "hold_every"})
    ->Args({100'000, 1000, 10, 50})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();

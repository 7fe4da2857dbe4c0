// A run's lanes on stand-in browsers, driven from a schedule with its
// host slots the way every run drives them.
#pragma once

#include "engine/exit_pool.h"
#include "engine/lane_driver.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "lists/substitution.h"
#include "support/fake_browser.h"
#include "support/fake_loop.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quillet::testing {

// `lanes` stand-in browsers on one web, and a run over `domains` with the
// templates given, each template on a host of its own unless told.
class LaneDrive {
public:
    LaneDrive(std::size_t lanes, std::vector<std::u16string> domains,
              std::vector<std::u16string> templates)
        : domains_(std::move(domains)) {
        for (const auto& t : templates)
            list_.Add(t);
        record.Start(domains_);
        for (std::size_t k = 0; k < lanes; ++k) {
            browsers.push_back(std::make_unique<FakeBrowser>(loop, web));
            lanes_.push_back(std::make_unique<Lane>(*browsers.back(), record, loop));
        }
        rules.address = [](const std::u16string& t, const std::u16string& d) {
            return BrowserSubstitution(t, d);
        };
        rules.pause = [this] { return pause; };
        events.ended = [this](std::size_t lane, VisitId id) {
            ended.push_back({lane, record[id].outcome});
            visits.push_back(record[id]);
        };
    }

    // Runs the whole schedule (or `span`), second tries included unless
    // told.
    void Run(RunSpan span = {}) {
        VisitSchedule schedule(domains_.size(), list_, second_tries);
        schedule.SetHosts(AddressHosts(domains_));
        std::vector<Lane*> lanes;
        for (auto& lane : lanes_)
            lanes.push_back(lane.get());
        LaneDriver(loop, record, lanes, exits).Run(schedule, domains_, rules, events, stop, span);
    }

    // Every request of every lane, by the time it was made.
    std::vector<FakeBrowser::Request> requests() const {
        std::vector<FakeBrowser::Request> all;
        for (const auto& b : browsers)
            all.insert(all.end(), b->requests.begin(), b->requests.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        return all;
    }

    struct Ended {
        std::size_t lane;
        VisitOutcome outcome;
    };

    FakeLoop loop;
    std::shared_ptr<FakeWeb> web = std::make_shared<FakeWeb>();
    std::vector<std::unique_ptr<FakeBrowser>> browsers;
    RunRecord record;
    LaneRules rules;
    LaneEvents events;
    std::int32_t pause = 0;
    bool stop = false;
    bool second_tries = true;
    ExitPool* exits = nullptr; // directly without
    std::vector<Ended> ended;
    std::vector<Visit> visits; // as they ended

private:
    std::vector<std::u16string> domains_;
    StringList list_;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

} // namespace quillet::testing

// The multi-site run: every automatic service for each domain of the
// multi-domain window, on one or more lanes, then the link lists of every
// domain.
#pragma once

#include "base/error.h"
#include "browser/browser.h"
#include "engine/lane.h"
#include "engine/lane_driver.h"
#include "engine/run_record.h"
#include "engine/shard_plan.h"
#include "engine/visit_schedule.h"
#include "runs/domain_reports.h"
#include "runs/run_context.h"
#include "runs/run_results.h"
#include "store/run_journal.h"
#include "store/service_history.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// What a multi-site run is asked to do, taken once when it starts.
struct MultiSiteOrder {
    // The domains, in order; repeats and empty ones are domains too.
    std::vector<std::u16string> domains = {};
    // How many browsers visit at the same time (1 to 8); 1 is one browser,
    // one request at a time.
    std::size_t lanes = 1;
    // One shard of a run split across machines: it visits the pairs of its
    // hosts only, writes no link lists (the merge does), keeps its journal
    // when stopped, to be continued, and when it ends keeps it for the
    // merge.
    std::optional<Shard> shard = {};
};

class MultiSiteRun {
public:
    // `browser` is the main browser: the first lane, and the only one when
    // the run has one.
    MultiSiteRun(RunContext& context, Browser& browser);

    // The whole run over the order's domains: its visits (unless manual
    // mode is on as it starts), then the result phase. Returns when it has
    // ended.
    void Run(const MultiSiteOrder& order);
    // The rest of an interrupted run: the visits it had not made, then the
    // result phase for all its domains.
    void Continue(const SavedRun& saved);
    // "Стоп": the visits end at once, the pages being loaded included; the
    // result phase follows without the sound.
    void Stop() { stop_requested_ = true; }

    bool running() const { return running_; }
    bool visiting() const { return visiting_; }
    void ShowProgress();

    const RunRecord& record() const { return record_; }

private:
    void Go(const MultiSiteOrder& order, const SavedRun* saved);
    void VisitAll(const SavedRun* saved);
    std::vector<Lane*> OpenLanes(std::size_t count, bool proxied);
    LaneRules Rules();
    LaneEvents Events(const VisitSchedule& schedule);
    // A write into result/. One of the `journal`, or any on a full disk,
    // that fails stops the run, which keeps its journal to be continued;
    // the first error is told once the run has ended.
    void Keep(const std::function<void()>& write, bool journal = false);
    // `own_list`: the templates of a continued run whose good.txt changed.
    void ResultPhase(bool visited, bool stopped, const StringList* own_list);
    // The journal of a run that has ended, or was stopped: gone, or a
    // shard's kept for the merge.
    void CloseTheBooks();

    RunContext& ctx_;
    Browser& browser_;
    std::size_t lane_count_ = 1; // of the run going on
    std::optional<Shard> shard_; // of the run going on
    RunRecord record_;
    RunResults results_;
    DomainReports reports_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<Connection> shown_;              // the further lanes' pages, shown
    const VisitSchedule* schedule_ = nullptr;    // while the visits go on
    std::string waiting_for_;                    // the host a free lane waits for
    std::size_t lanes_at_work_ = 1;              // the lanes not held back
    LaneThrottle::Reason held_back_ = {};        // why the others are
    std::size_t proxies_open_ = 0, proxies_ = 0; // in use, of the run's
    bool running_ = false;
    bool visiting_ = false;
    bool stop_requested_ = false;
    bool unkept_ = false;        // a write failed that the journal must outlive
    bool no_proxy_left_ = false; // every proxy was set aside: the journal stays
};

} // namespace quillet

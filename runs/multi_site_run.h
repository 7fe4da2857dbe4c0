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
#include "runs/run_context.h"
#include "store/run_journal.h"
#include "store/service_history.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class MultiSiteRun {
public:
    // `browser` is the main browser: the first lane, and the only one when
    // the run has one.
    MultiSiteRun(RunContext& context, Browser& browser) : ctx_(context), browser_(browser) {}

    // How many browsers visit at the same time (1 to 8); 1 is one browser,
    // one request at a time.
    void SetLanes(std::size_t lanes) { lane_count_ = lanes < 1 ? 1 : lanes > 8 ? 8 : lanes; }
    // The next run is one shard of a run split across machines: it visits
    // the pairs of its hosts only, writes no link lists (the merge does),
    // keeps its journal when stopped, to be continued, and when it ends
    // keeps it for the merge.
    void SetShard(std::optional<Shard> shard) { next_shard_ = shard; }

    // The whole run over DomainList: its visits (unless manual mode is on
    // as it starts), then the result phase. Returns when it has ended.
    void Run();
    // The rest of an interrupted run: the visits it had not made, then the
    // result phase for all its domains.
    void Continue(const SavedRun& saved);
    // "Стоп": the visits end at once, the pages being loaded included; the
    // result phase follows without the sound.
    void Stop() { stop_requested_ = true; }

    bool running() const { return running_; }
    bool visiting() const { return visiting_; }
    void ShowProgress();

    // Lane `k` of the visits in progress; none outside them.
    const RunRecord& record() const { return record_; }
    Lane* lane(std::size_t k) { return k < lanes_.size() ? lanes_[k].get() : nullptr; }

private:
    void Go(const SavedRun* saved);
    void VisitAll(const SavedRun* saved);
    std::vector<Lane*> OpenLanes(std::size_t count);
    // The visits made before the break, done again in the record and the
    // schedule; the domains they finished are reported at once.
    void Restore(VisitSchedule& schedule, const SavedRun& saved);
    LaneRules Rules();
    LaneEvents Events(const VisitSchedule& schedule);
    // The domain's report is written, its visits go into the services'
    // tally, and the record lets them go.
    void Report(std::size_t domain);
    // A domain whose first tries are done writes its report then, and keeps
    // only the visits its second tries will take the place of: a run whose
    // second tries wait for its end does not hold all its visits till then.
    void ReportFirstTries(std::size_t domain);
    void ReportWhatIsDone(const VisitSchedule& schedule, std::size_t domain);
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
    std::size_t lane_count_ = 1;
    std::optional<Shard> next_shard_;
    std::optional<Shard> shard_; // of the run going on
    RunRecord record_;
    ServiceTally tally_;
    std::vector<bool> reported_;
    std::vector<bool> first_tries_reported_;
    // The domains whose pictures of an earlier run are gone.
    std::vector<bool> pictured_;
    const StringList* list_ = nullptr; // the templates visited, while they are
    std::optional<Error> write_error_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    RunJournal journal_;
    const VisitSchedule* schedule_ = nullptr; // while the visits go on
    std::string waiting_for_;                 // the host a free lane waits for
    std::size_t lanes_at_work_ = 1;           // the lanes not held back
    std::u16string held_back_;                // why the others are
    bool running_ = false;
    bool visiting_ = false;
    bool stop_requested_ = false;
    bool unkept_ = false; // a write failed that the journal must outlive
};

} // namespace quillet

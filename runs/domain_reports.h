// A multi-site run's domains reported as soon as their visits are done, and
// let go from the run's record then, so that a run of many domains holds
// few visits: a domain's first tries once they are all done (its second
// tries may wait for the run's end), the rest at its end.
#pragma once

#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "lists/string_list.h"
#include "runs/run_context.h"
#include "runs/run_results.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace quillet {

class DomainReports {
public:
    // `keep` runs a write the way the run keeps its writes.
    using Keep = std::function<void(const std::function<void()>& write)>;
    DomainReports(const RunContext& context, RunRecord& record, RunResults& results, Keep keep)
        : ctx_(context), record_(record), results_(results), keep_(std::move(keep)) {}

    // A run over the record's domains begins, visiting `templates`.
    void Start(const StringList& templates);
    // The visits made before a break are restored into the schedule: their
    // domains' pictures are this run's, and what they finished is reported.
    void Restored(const VisitSchedule& schedule);
    // A page of `domain` is about to be asked for: the domain's pictures of
    // an earlier run go before its first one.
    void Asking(std::size_t domain);
    // A visit of `domain` has ended: whatever of it is done is reported.
    void VisitEnded(const VisitSchedule& schedule, std::size_t domain);
    // The visits are over (stopped, or the list got shorter): every domain
    // begun and not reported yet is reported with what it has.
    void ReportTheRest(const VisitSchedule& schedule);

private:
    void Report(std::size_t domain);
    void ReportFirstTries(std::size_t domain);

    const RunContext& ctx_;
    RunRecord& record_;
    RunResults& results_;
    Keep keep_;
    const StringList* templates_ = nullptr;
    std::vector<bool> reported_;
    std::vector<bool> first_tries_reported_;
    // The domains whose pictures of an earlier run are gone.
    std::vector<bool> pictured_;
};

} // namespace quillet

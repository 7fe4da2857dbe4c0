#include "runs/visit.h"

namespace quillet {

VisitCounts CountVisits(const std::vector<Visit>& visits) {
    VisitCounts counts;
    for (const auto& visit : visits) {
        if (visit.outcome == VisitOutcome::Pending)
            continue;
        if (visit.outcome != VisitOutcome::Loaded)
            ++counts.not_opened;
        else if (visit.status >= 400)
            ++counts.http_error;
        else
            ++counts.opened;
    }
    return counts;
}

const char* OutcomeName(VisitOutcome outcome) {
    switch (outcome) {
    case VisitOutcome::Pending:
    case VisitOutcome::Stopped:
        break;
    case VisitOutcome::Loaded:
        return "loaded";
    case VisitOutcome::Failed:
        return "failed";
    case VisitOutcome::Timeout:
        return "timeout";
    case VisitOutcome::Replaced:
        return "replaced";
    }
    // A visit still pending is reported as stopped too.
    return "stopped";
}

} // namespace quillet

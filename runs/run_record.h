// What became of every visit of a run: the record that the progress line,
// the summary at the end and the visits reports all read.
#pragma once

#include "runs/visit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

// A visit's place in its run's record.
using VisitId = std::size_t;

class RunRecord {
public:
    // Starts the record of a run over these domains afresh.
    void Start(std::vector<std::u16string> domains);

    const std::vector<std::u16string>& domains() const { return domains_; }
    const std::vector<Visit>& visits() const { return visits_; }
    const Visit& operator[](VisitId id) const { return visits_[id]; }
    bool empty() const { return visits_.empty(); }

    // A request the browser has taken: the visit's domain, service,
    // attempt, template and address.
    VisitId Requested(Visit visit, std::uint32_t now);

    // A visit made before the run was interrupted, as it ended then.
    VisitId Restored(Visit visit, std::uint32_t now);

    // The visit's outcome; only a visit still pending takes one.
    void Resolve(VisitId id, VisitOutcome outcome, std::uint32_t now, std::u16string error = {});
    void Loaded(VisitId id, const PageEnd& end, std::uint32_t now);
    bool Pending(VisitId id) const { return visits_[id].outcome == VisitOutcome::Pending; }
    // Something the page did, added to the visit's note (once each).
    void Note(VisitId id, const std::u16string& note);

    // One domain's visits in list order (each domain's services are asked
    // for in that order; with lanes they end in any order).
    std::vector<Visit> VisitsOf(std::size_t domain) const;

    // Each service of each domain counted once, by its last try.
    VisitCounts Counts() const { return CountVisits(LastTries(visits_)); }
    // Visits with an outcome.
    std::size_t Ended() const { return ended_; }
    // The mean time a visit took, however it ended (stopped and replaced
    // ones aside): what the next one may take.
    double AverageVisitSeconds() const;

private:
    std::vector<std::u16string> domains_;
    std::vector<Visit> visits_;
    std::size_t ended_ = 0;
    double visit_seconds_ = 0;
    std::size_t timed_ = 0;
};

} // namespace quillet

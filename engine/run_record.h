// What became of every visit of a run: the record that the progress line,
// the summary at the end and the visits reports all read.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

// A visit's place in its run's record.
using VisitId = std::size_t;

// Visits stay here while their domain is being visited; once its report is
// written the run lets the domain go, and only its counts stay.
class RunRecord {
public:
    // Starts the record of a run over these domains afresh.
    void Start(std::vector<std::u16string> domains);

    const std::vector<std::u16string>& domains() const { return domains_; }
    // A visit still held (not let go with its domain).
    const Visit& operator[](VisitId id) const { return visits_.at(id); }
    // No visit was asked for since the start.
    bool empty() const { return next_id_ == 0; }
    // The visit asked for last: its domain and its service.
    std::size_t latest_domain() const { return latest_domain_; }
    std::size_t latest_service() const { return latest_service_; }

    // A request the browser has taken: the visit's domain, service,
    // attempt, template and address.
    VisitId Requested(Visit visit, std::uint32_t now);

    // A visit made before the run was interrupted, as it ended then.
    VisitId Restored(Visit visit, std::uint32_t now);

    // The visit's outcome; only a visit still pending takes one. A visit let
    // go takes nothing more.
    void Resolve(VisitId id, VisitOutcome outcome, std::uint32_t now, std::u16string error = {});
    // The page loaded: what it is, from its status and what its reading
    // found; where `look_follows`, its look is to come (see Looked).
    void Loaded(VisitId id, const PageEnd& end, std::uint32_t now, bool look_follows = false);
    // Something the page did, added to the visit's note (once each).
    void Note(VisitId id, const std::u16string& note);
    // The visit's proxy is to blame for its failure.
    void ProxyFailed(VisitId id, ProxyFault fault);
    // The visit did not count (its proxy spoiled it, and it goes again):
    // it leaves the record as if it had never been asked for.
    void Forget(VisitId id);

    // The look of a loaded page that was to come: its visit is complete
    // once the look is in, or none came. A page all one colour is blank,
    // unless it shows something else.
    void Looked(VisitId id, const std::optional<PageLook>& look);
    // The visit has its outcome and owes nothing more.
    bool Complete(VisitId id) const;
    // The visit's end has been told to whoever keeps the run's visits:
    // until each of its visits is, a domain is not done.
    void Told(VisitId id);
    // Visits of the domain asked for and not told ended yet.
    std::size_t Untold(std::size_t domain) const;
    // Visits whose looks are still to come, of the domain and in all.
    std::size_t LooksOwed(std::size_t domain) const;
    std::size_t LooksOwed() const { return owed_looks_.size(); }

    // The visits held, in the order they were asked for.
    std::vector<Visit> visits() const;
    // One domain's visits held, in list order (each domain's services are
    // asked for in that order; with lanes they end in any order).
    std::vector<Visit> VisitsOf(std::size_t domain) const;
    // The domain's visits are reported: they leave the record, and count
    // from now on only in Counts().
    void Release(std::size_t domain);
    // The domain's first tries are done and reported, its second tries not
    // yet: its first tries leave the record. Of those a second try may take
    // the place of, only their counts stay, till then.
    void ReleaseSettled(std::size_t domain);

    // Each service of each domain counted once, by its last try.
    VisitCounts Counts() const;
    // Visits with an outcome.
    std::size_t Ended() const { return ended_; }
    // The mean time a visit took, however it ended (stopped and replaced
    // ones aside): what the next one may take.
    double AverageVisitSeconds() const;

private:
    Visit* Held(VisitId id);
    // The domain's visits held, counted by their last tries.
    VisitCounts CountsOf(std::size_t domain) const;
    // A first try let go whose second try may follow.
    struct Owed {
        std::size_t service;
        VisitCounts counts;
    };

    std::vector<std::u16string> domains_;
    std::unordered_map<VisitId, Visit> visits_;
    std::unordered_map<std::size_t, std::vector<VisitId>> by_domain_;
    std::unordered_map<std::size_t, std::vector<Owed>> owed_;
    // Loaded pages whose looks are to come, with what they are if their
    // picture turns out all one colour.
    std::unordered_map<VisitId, PageKind> owed_looks_;
    std::unordered_map<std::size_t, std::size_t> looks_owed_by_domain_;
    std::unordered_map<VisitId, std::size_t> untold_; // with its domain
    std::unordered_map<std::size_t, std::size_t> untold_by_domain_;
    VisitId next_id_ = 0;
    std::size_t latest_domain_ = 0, latest_service_ = 0;
    VisitCounts released_;
    std::size_t ended_ = 0;
    double visit_seconds_ = 0;
    std::size_t timed_ = 0;
};

} // namespace quillet

// Which (domain, service) pair of a run a lane visits next, which are done,
// and which get a second try.
#pragma once

#include "engine/break_restore.h"
#include "engine/domain_progress.h"
#include "engine/host_slots.h"
#include "engine/in_flight.h"
#include "engine/look_ahead_window.h"
#include "engine/pair_key.h"
#include "engine/queue_assignment.h"
#include "engine/ready_set.h"
#include "engine/second_tries_owed.h"
#include "engine/shard_share.h"
#include "engine/template_gates.h"
#include "engine/visit.h"
#include "engine/work_lines.h"
#include "lists/string_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// The schedule owns the order of a run's (domain, service) pairs, which are
// taken and done, and the second tries owed; when a web host may be asked
// is for its HostSlots to say. The order: domain by domain, each in list
// order, then the second tries in the same order, and a free lane takes
// the first pair that may go now.
// - A service never gets two requests at the same time: a pair whose
//   template a lane is visiting waits, and the next one goes first.
// - Second tries come after every first try is done. One whose server asked
//   for a wait (429 or 503 with Retry-After) waits that long, ten minutes at
//   most; the others go on meanwhile.
// - With hosts known, a pair goes only when its host's slot is free; one
//   that may not go waits, and the next one goes first.
// The pairs stand in lines (WorkLines) that share what holds them back;
// each line gives its next pair to the ready set, and what may not go is
// parked where it waits (its host, its template's gate, the look-ahead
// window's end) until that is free, so no take walks the run. The schedule
// composes those pieces and keeps their order of work: it alone decides
// when a pair is held back, taken or done.
class VisitSchedule {
public:
    // Every service of `templates` for each of `domains` domains. The list is
    // the one in use, read as the run goes (a mode switch can change it): a
    // domain takes its number of services when its first pair comes up, and
    // a place the list no longer reaches is passed over.
    VisitSchedule(std::size_t domains, const StringList& templates, bool second_tries);
    VisitSchedule(VisitSchedule&&) = default;

    // The service at `service` of `templates` for one domain: a step of the
    // single-site run.
    static VisitSchedule OneService(const StringList& templates, std::size_t service);
    // The second tries of a single-site round whose first tries are these
    // visits (of domain 0), the round's services as `templates`.
    static VisitSchedule SecondTries(const StringList& templates, const std::vector<Visit>& visits,
                                     std::uint32_t now);

    // Politeness per host: before the first pair is taken or restored.
    void SetHosts(HostRule rule);
    // A shard of a run split across machines: only the pairs whose host is
    // `mine` are visited, after SetHosts; the others are another shard's,
    // done as far as this one is concerned, and no part of what it plans.
    void SetShare(std::function<bool(const std::string& host)> mine);
    HostSlots& slots() { return queues_.slots(); }
    // An exit (a proxy) is set aside, or open again, at `now`.
    void SetExitOpen(HostSlots::Exit exit, bool open, std::uint32_t now) {
        slots().SetOpen(exit, open, clock_(now));
    }

    struct Taken {
        VisitPair pair;
        std::u16string service_template;
        std::string host;
        // The exits earlier goes of the pair were spoiled by (see Return).
        std::vector<HostSlots::Exit> avoid;
    };
    // The next pair a free lane may visit at `now` (the loop's tick)
    // through `exit`; nothing when every pair is taken or the ones left
    // must wait, or go through other exits.
    std::optional<Taken> Take(std::uint32_t now, HostSlots::Exit exit = 0);
    // The lane is done with the pair; `visit` is what became of it (none
    // for a request the browser refused).
    void Done(const VisitPair& pair, const Visit* visit, std::uint32_t now);
    // The lane's visit of the pair did not count: the exit it went through
    // spoiled it (a dead proxy, or one under suspicion). The pair goes
    // again, first, through none of the exits it went through so far and
    // those in `avoid`; its host's slot there is done with it.
    void Return(const VisitPair& pair, std::vector<HostSlots::Exit> avoid, std::uint32_t now);
    // A visit made before the run was interrupted: its pair is done, and a
    // first try that is worth a second one is owed it.
    void Restore(const Visit& visit, std::uint32_t now);

    // Nothing is left to take, now or later.
    bool AllTaken() const { return progress_.AllFirstTaken() && second_.untaken() == 0; }
    // Milliseconds until a pair that waits for its time may be taken.
    std::optional<std::int32_t> NextChance(std::uint32_t now);
    // The host the first pair left waits for, where it waits for one.
    std::string WaitingFor(std::uint32_t now);
    // A pair of the domain was taken or passed over.
    bool Started(std::size_t domain) const { return progress_.Started(domain); }
    // Every pair of the domain is done, second tries included.
    bool Finished(std::size_t domain) const { return progress_.Finished(domain); }
    // Every first try of the domain is done; its second tries may be owed.
    bool FirstTriesDone(std::size_t domain) const { return progress_.FirstTriesDone(domain); }
    // The visits the run makes, as far as they are known now: each
    // domain's services (the list in use for those not begun), and the
    // second tries.
    std::size_t Planned() const {
        return progress_.first_total() - share_.passed() + second_.added();
    }

private:
    VisitSchedule(std::size_t domains, const StringList& templates,
                  std::optional<std::size_t> one_service, bool second_tries);

    // Brings the lines up to the list in use, the slots freed and the second
    // tries due up to `now`.
    void Refresh(std::int64_t now);
    // Lines anew for the list in use; the begun domains keep their number of
    // services, and their pairs left go on as candidates.
    void BuildLines();
    // The pairs the lines had not given out of the domains begun; the lines
    // and candidates are cleared.
    std::vector<PairKey> LeftOver();
    // Returns how many places are another shard's whole.
    std::size_t MakeLines();
    std::uint32_t LineFor(const std::u16string& service_template) {
        return queues_.LineFor(lines_, service_template, progress_.fresh());
    }
    // The template line's pair is another shard's.
    bool Foreign(const WorkLine& line, const PairKey& key) const;
    // Makes the line's next pair not done before its candidate.
    void Walk(std::uint32_t line);

    const std::u16string& TemplateOf(const Candidate& c) const;
    const std::string& HostOf(Candidate& c);
    // Whether the candidate may go at `now` through `exit`; one that may
    // go through no open exit is parked where it waits.
    enum class Chance { Go, OtherExit, Parked };
    Chance HeldBack(std::uint32_t id, std::int64_t now, HostSlots::Exit exit);
    // It is not to go through `exit`, but may through another open one.
    bool Avoids(Candidate& c, HostSlots::Exit exit);
    // Parks it at its host's slot; a template line goes on past it.
    void WaitForHost(std::uint32_t id, const std::string& host, HostSlots::Id slot,
                     std::int64_t now);
    Taken TakeNow(std::uint32_t id, std::int64_t now, HostSlots::Exit exit);
    // The lane's request ends: its slot and gate are free again. Returns
    // the host it went to.
    std::string EndFlight(const VisitPair& pair, const Visit* visit, std::int64_t now);

    // The first domain with first tries left moves on: lines held at the
    // window's end may go on.
    void MoveWindow();
    void AddSecondTry(const VisitPair& first, const std::string& host, const Visit& visit,
                      std::int64_t now);
    // A second try as a candidate apart from its line's walk.
    void Owe(const SecondTry& retry, std::int64_t now);
    void StartSecondTries(std::int64_t now);

    const StringList& templates_;
    std::uint64_t generation_ = 0;
    std::optional<std::size_t> one_service_;
    RunClock clock_;
    QueueAssignment queues_;
    DomainProgress progress_;
    ShardShare share_;
    LookAheadWindow window_;
    WorkLines lines_;
    ReadySet ready_;
    TemplateGates gates_;
    BreakRestore restore_;
    SecondTriesOwed second_;
    InFlight in_flight_;
};

} // namespace quillet

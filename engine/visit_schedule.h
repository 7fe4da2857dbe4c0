// Which (domain, service) pair of a run a lane visits next, which are done,
// and which get a second try.
#pragma once

#include "engine/host_slots.h"
#include "engine/visit.h"
#include "lists/string_list.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet {

struct VisitPair {
    std::size_t domain = 0;
    std::size_t service = 0; // the template's place in the list
    int attempt = 1;         // 2 for a second try
};

// Where a template's requests go.
struct HostRule {
    // The host of the request for the run's domain `domain`, in lower case;
    // "" where the address has none.
    std::function<std::string(std::size_t domain, const std::u16string& service_template)> of;
    // The host every domain's request goes to, where that does not depend
    // on the domain.
    std::function<std::optional<std::string>(const std::u16string& service_template)> fixed;
};

// The hosts of the addresses the run asks for, `domains` put into the
// templates as a browser asks for them.
HostRule AddressHosts(const std::vector<std::u16string>& domains);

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
// The pairs stand in lines that share what holds them back: one line per
// web host for the templates whose host does not depend on the domain, one
// per template for the others (each of their pairs waits for its own host).
// A line walks the domains by itself, so a domain costs nothing until a
// line reaches it; what waits for a host or a template is parked there
// until it is free. No take walks the run. A line runs at most about
// 100,000 pairs ahead of the first domain whose first tries are not done,
// so that a slow or held host does not leave the others to open every
// domain of the run.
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
    HostSlots& slots() { return slots_; }

    struct Taken {
        VisitPair pair;
        std::u16string service_template;
        std::string host;
    };
    // The next pair a free lane may visit at `now` (the loop's tick); nothing
    // when every pair is taken or the ones left must wait.
    std::optional<Taken> Take(std::uint32_t now);
    // The lane is done with the pair; `visit` is what became of it (none
    // for a request the browser refused).
    void Done(const VisitPair& pair, const Visit* visit, std::uint32_t now);
    // A visit made before the run was interrupted: its pair is done, and a
    // first try that is worth a second one is owed it.
    void Restore(const Visit& visit, std::uint32_t now);

    // Nothing is left to take, now or later.
    bool AllTaken() const { return first_taken_ == first_total_ && retries_untaken_ == 0; }
    // Milliseconds until a pair that waits for its time may be taken.
    std::optional<std::int32_t> NextChance(std::uint32_t now);
    // The host the first pair left waits for, where it waits for one.
    std::string WaitingFor(std::uint32_t now);
    // A pair of the domain was taken or passed over.
    bool Started(std::size_t domain) const { return domains_[domain].touched; }
    // Every pair of the domain is done, second tries included.
    bool Finished(std::size_t domain) const;
    // Every first try of the domain is done; its second tries may be owed.
    bool FirstTriesDone(std::size_t domain) const {
        const Count& count = CountOf(domain);
        return domains_[domain].done + count.foreign == count.places;
    }
    // The visits the run makes, as far as they are known now: each
    // domain's services (the list in use for those not begun), and the
    // second tries.
    std::size_t Planned() const { return first_total_ - foreign_passed_ + retries_added_; }

private:
    // Pairs in run order: domain by domain, in list order.
    struct Key {
        std::size_t domain = 0;
        std::size_t service = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    // A line of pairs that share what holds them back: every template of
    // one host, or one template.
    // A pair a line holds apart from its walk: a second try, or one left
    // over from a list that changed. They come before the walk's pairs.
    struct Queued {
        Key key;
        int attempt = 1;
        std::uint32_t text = kNone; // a second try's template and host
        std::uint32_t host = kNone;
    };
    struct Line {
        std::vector<std::size_t> services; // list places, ascending
        std::optional<HostSlots::Id> slot; // its host, for a line of one host
        bool by_template = false;
        std::deque<Queued> queued;         // in run order
        std::size_t domain = 0, index = 0; // the walk's next pair
        std::uint32_t head = kNone;        // the line's next pair as a candidate
        std::vector<Key> restored;         // pairs done before the break, sorted
        std::size_t next_restored = 0;
    };
    // A pair that waits to be taken: a line's next one, or one set apart
    // (passed by its line while its own host was not free, left over from a
    // list that changed, or a second try).
    struct Candidate {
        Key key;
        int attempt = 1;
        std::uint32_t line = kNone;
        bool walks = false;                // its line's next pair
        bool gated = false;                // one request of its template at a time
        std::uint32_t second_text = kNone; // a second try's template, as its first try had it
        std::optional<std::string> host;   // worked out once
    };
    // One template whose requests go one at a time.
    struct Gate {
        bool in_flight = false;
        std::vector<std::uint32_t> parked;
    };
    struct DomainState {
        std::uint32_t done = 0;
        std::uint32_t second_tries_open = 0;
        bool touched = false;
    };
    struct InFlight {
        VisitPair pair;
        std::u16string service_template;
        std::optional<HostSlots::Id> slot;
        bool gated = false;
    };
    // A second try owed: a run whose busiest host asks for waits owes one
    // for every few domains, so its template and host are kept once each.
    struct SecondTry {
        Key key;
        std::uint32_t text = 0; // in texts_
        std::uint32_t host = 0; // in hosts_seen_
        std::int64_t not_before = 0;
        bool done = false;
    };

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
    std::vector<Key> LeftOver();
    // From the first domain no line has reached, the list in use counts.
    void CountFromFreshDomain(std::size_t foreign_places);
    // Returns how many places are another shard's whole.
    std::size_t MakeLines();
    // The one host of a template's requests for every domain; "" where it
    // depends on the domain or there is none: its pairs then wait for the
    // template itself, one request at a time, and each for its own host.
    const std::string& FixedHost(const std::u16string& service_template);
    // A domain's number of services, from domain `from` on, and how many
    // of those places are another shard's whole.
    struct Count {
        std::size_t from = 0, places = 0, foreign = 0;
    };
    const Count& CountOf(std::size_t domain) const;
    // The template line's pair is another shard's.
    bool Foreign(const Line& line, const Key& key);
    // Another shard's pair, passed over.
    void PassForeign(std::size_t domain);
    // Moves a line on to its next pair.
    void Advance(Line& line);
    // Moves its walk on to the next pair; false past the last domain.
    bool AdvanceWalk(Line& line);
    // Its walk has pairs left (a line made for second tries has none).
    bool Walking(const Line& line) const {
        return !line.services.empty() && line.domain < domains_.size();
    }
    // The line a template's pairs stand in (made for a second try whose
    // template the list no longer has).
    std::uint32_t LineFor(const std::u16string& service_template);
    bool IsRestored(Line& line, const Key& key);
    // Makes the line's next pair not done before its candidate.
    void Walk(std::uint32_t line);

    std::uint32_t NewCandidate(Candidate candidate);
    void Ready(std::uint32_t id);
    void Drop(std::uint32_t id);
    const std::u16string& TemplateOf(const Candidate& c) const;
    const std::string& HostOf(Candidate& c);
    // Parks the candidate where it waits, if it may not go at `now`.
    bool HeldBack(std::uint32_t id, std::int64_t now);
    Taken TakeNow(std::uint32_t id, std::int64_t now);

    void PassOver(std::size_t domain);
    // The first domain with first tries left moves on: lines held at the
    // window's end may go on.
    void MoveWindow();
    void AddSecondTry(const VisitPair& first, const std::string& host, const Visit& visit,
                      std::int64_t now);
    void Owe(const SecondTry& retry, std::int64_t now);
    template <typename Text>
    static std::uint32_t Intern(std::vector<Text>& texts,
                                std::unordered_map<Text, std::uint32_t>& ids, const Text& text);
    void StartSecondTries(std::int64_t now);

    const StringList& templates_;
    std::uint64_t generation_ = 0;
    std::optional<std::size_t> one_service_;
    bool second_tries_ = false;
    RunClock clock_;
    HostRule hosts_;
    HostSlots slots_;

    std::vector<DomainState> domains_;
    // From which domain on which number of services counts.
    std::vector<Count> services_from_;
    std::function<bool(const std::string&)> mine_;
    std::size_t foreign_passed_ = 0; // pairs of template lines
    std::size_t first_total_ = 0, first_taken_ = 0, first_done_ = 0;
    // The first domain no line has reached.
    std::size_t fresh_domain_ = 0;
    // The first domain whose first tries are not all done, and how far
    // beyond it a line may go.
    std::size_t open_from_ = 0;
    std::size_t window_ = 1;
    std::vector<std::uint32_t> parked_on_window_;

    std::unordered_map<std::u16string, std::string> fixed_hosts_;
    std::vector<Line> lines_;
    std::vector<std::uint32_t> line_of_place_;
    std::unordered_map<std::string, std::uint32_t> line_by_host_;
    std::unordered_map<std::u16string, std::uint32_t> line_by_text_;
    bool restored_unsorted_ = false;
    std::unordered_map<std::u16string, Gate> gates_;
    std::vector<Candidate> candidates_;
    std::vector<std::uint32_t> unused_candidates_;
    std::set<std::pair<Key, std::uint32_t>> ready_;   // may go, as far as known
    std::set<std::pair<Key, std::uint32_t>> waiting_; // every candidate
    std::unordered_map<HostSlots::Id, std::vector<std::uint32_t>> parked_on_host_;
    std::unordered_set<std::uint64_t> restored_seen_;

    bool second_phase_ = false;
    std::vector<SecondTry> second_tries_owed_;
    std::vector<std::u16string> texts_;
    std::unordered_map<std::u16string, std::uint32_t> text_ids_;
    std::vector<std::string> hosts_seen_;
    std::unordered_map<std::string, std::uint32_t> host_ids_;
    // While a run is restored (before its first take): the second tries
    // owed by place, and the first tries done.
    bool restoring_ = true;
    std::unordered_map<std::uint64_t, std::size_t> owed_at_;
    std::set<std::pair<std::int64_t, std::uint32_t>> not_due_; // (time, candidate)
    std::size_t retries_added_ = 0, retries_untaken_ = 0;

    std::vector<InFlight> in_flight_;
};

} // namespace quillet

// Which (domain, service) pair of a run a lane visits next, which are done,
// and which get a second try: every rule about who may visit what, and
// when, lives here.
#pragma once

#include "lists/string_list.h"
#include "runs/visit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct VisitPair {
    std::size_t domain = 0;
    std::size_t service = 0; // the template's place in the list
    int attempt = 1;         // 2 for a second try
};

// A visit that failed, timed out, or was answered 429 or 5xx is worth one
// more request.
bool WorthASecondTry(const Visit& visit);

// The pairs in the order they are asked for: domain by domain, each in list
// order, then the second tries in the same order. A lane takes the first
// pair it may visit and hands it back when its visit is over.
// - A service never gets two requests at the same time: a pair whose
//   template a lane is visiting waits, and the next one goes first.
// - Second tries come after every first try is done. One whose server asked
//   for a wait (429 or 503 with Retry-After) waits that long, ten minutes at
//   most; the others go on meanwhile.
class VisitSchedule {
public:
    // Every service of `templates` for each of `domains` domains. The list is
    // the one in use, read as the run goes (a mode switch can change it): a
    // domain takes its number of services when its first pair comes up, and
    // a place the list no longer reaches is passed over.
    VisitSchedule(std::size_t domains, const StringList& templates, bool second_tries);

    // The service at `service` of `templates` for one domain: a step of the
    // single-site run.
    static VisitSchedule OneService(const StringList& templates, std::size_t service);
    // The second tries of a single-site round whose first tries are these
    // visits (of domain 0), the round's services as `templates`.
    static VisitSchedule SecondTries(const StringList& templates, const std::vector<Visit>& visits,
                                     std::uint32_t now);

    struct Taken {
        VisitPair pair;
        std::u16string service_template;
    };
    // The next pair a free lane may visit at `now` (the loop's tick);
    // nothing when every pair is taken or the ones left must wait.
    std::optional<Taken> Take(std::uint32_t now);
    // The lane is done with the pair; `visit` is what became of it (none
    // for a request the browser refused).
    void Done(const VisitPair& pair, const Visit* visit, std::uint32_t now);

    // Nothing is left to take, now or later.
    bool AllTaken() const;
    // Milliseconds until a pair that waits for its time may be taken.
    std::optional<std::int32_t> NextChance(std::uint32_t now) const;
    // A pair of the domain was taken or passed over.
    bool Started(std::size_t domain) const { return domains_[domain].touched > 0; }
    // Every pair of the domain is done, second tries included.
    bool Finished(std::size_t domain) const;
    std::size_t domain_count() const { return domains_.size(); }
    // The visits the run makes, as far as they are known now: each
    // domain's services (the list in use for those not begun), and the
    // second tries.
    std::size_t Planned() const;

private:
    enum class PairState : unsigned char { Untaken, Taken, Done };
    struct Domain {
        std::optional<std::size_t> end; // one past its last service, once it came up
        std::vector<PairState> pairs;   // from first_service_ to end
        std::size_t next_untaken = 0;   // no pair before it is untaken
        std::size_t touched = 0, done = 0;
        std::size_t second_tries_open = 0;
    };
    struct SecondTry {
        Taken taken;
        std::uint32_t not_before = 0;
        PairState state = PairState::Untaken;
    };

    VisitSchedule(std::size_t domains, const StringList& templates, std::size_t first_service,
                  bool one_service, bool second_tries);
    std::optional<Taken> TakeFirstTry();
    std::optional<Taken> TakeSecondTry(std::uint32_t now);
    bool FirstTriesDone() const;
    bool Busy(const std::u16string& service_template) const;
    void AddSecondTry(const Taken& first, const Visit& visit, std::uint32_t now);

    const StringList& templates_;
    std::size_t first_service_ = 0;
    bool one_service_ = false;
    bool second_tries_ = false;
    std::vector<Domain> domains_;
    std::size_t first_untaken_domain_ = 0;
    std::vector<SecondTry> retries_;
    // The pairs lanes are on, with the templates they took.
    std::vector<Taken> in_flight_;
};

} // namespace quillet

// Which (domain, service) pair of a run a lane visits next, which are done,
// and which get a second try: every rule about who may visit what, and
// when, lives here.
#pragma once

#include "lists/string_list.h"
#include "runs/visit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
// - With hosts known (politeness): no two lanes visit one host at a time, a
//   host is asked again no sooner than the pause after its last request,
//   and a host that asked for a wait gets nothing until it is over. A pair
//   that may not go waits; the next one goes first.
class VisitSchedule {
public:
    // The host a pair's request goes to, in lower case; "" where its
    // address has none (such pairs keep only the template rule).
    using HostOf =
        std::function<std::string(std::size_t domain, const std::u16string& service_template)>;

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

    // Politeness per host from now on.
    void SetHosts(HostOf host_of) { host_of_ = std::move(host_of); }

    struct Taken {
        VisitPair pair;
        std::u16string service_template;
        std::string host;
    };
    // The next pair a free lane may visit at `now` (the loop's tick), with
    // `pause` ms between two requests to a host; nothing when every pair is
    // taken or the ones left must wait.
    std::optional<Taken> Take(std::uint32_t now, std::int32_t pause = 0);
    // The lane is done with the pair; `visit` is what became of it (none
    // for a request the browser refused).
    void Done(const VisitPair& pair, const Visit* visit, std::uint32_t now);
    // A visit made before the run was interrupted: its pair is done, and a
    // first try that is worth a second one is owed it.
    void Restore(const Visit& visit, std::uint32_t now);

    // Nothing is left to take, now or later.
    bool AllTaken() const;
    // Milliseconds until a pair that waits for its time may be taken.
    std::optional<std::int32_t> NextChance(std::uint32_t now, std::int32_t pause = 0) const;
    // The host the first pair left waits for, where it waits for one.
    std::string WaitingFor(std::uint32_t now, std::int32_t pause = 0);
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
        std::vector<std::string> hosts; // each pair's, once asked for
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
    struct Host {
        std::size_t busy = 0;         // lanes on it
        bool asked = false;           // asked at all yet
        std::uint32_t last_asked = 0; // the tick of its last request
        std::uint32_t held_until = 0; // what its Retry-After asked
        bool held = false;
    };
    // The domain's pairs, made when its first pair comes up.
    Domain& Begun(std::size_t domain);
    std::optional<Taken> TakeFirstTry(std::uint32_t now, std::int32_t pause);
    std::optional<Taken> TakeSecondTry(std::uint32_t now, std::int32_t pause);
    bool FirstTriesDone() const;
    bool Busy(const std::u16string& service_template) const;
    const std::string& HostOfPair(std::size_t domain, std::size_t index);
    // The host may be asked at `now`: no lane on it, the pause since its last
    // request gone by, no wait it asked for still running.
    bool HostFree(const std::string& host, std::uint32_t now, std::int32_t pause) const;
    // Milliseconds until then; nothing while a lane is on it.
    std::optional<std::int32_t> HostWait(const Host& host, std::uint32_t now,
                                         std::int32_t pause) const;
    Taken TakeNow(Taken taken, std::uint32_t now);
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
    HostOf host_of_;
    std::map<std::string, Host> hosts_;
};

} // namespace quillet

// One visit of a service page: what was asked for and what became of it.
#pragma once

#include "browser/browser.h"
#include "browser/proxy.h"
#include "engine/page_kind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

enum class VisitOutcome {
    Pending,  // asked for, no word yet
    Loaded,   // the page finished (whatever its HTTP status)
    Failed,   // the engine could not load it
    Timeout,  // the wait's limit passed first
    Replaced, // the next request took its place
    Stopped,  // the user stopped it
};

struct Visit {
    std::size_t domain = 0;  // the run's domain it was for
    std::size_t service = 0; // the template's place in the list
    int attempt = 1;         // 2 for a second try
    std::u16string service_template;
    std::u16string address;
    std::uint32_t requested_at = 0; // the loop's tick
    VisitOutcome outcome = VisitOutcome::Pending;
    int status = 0;       // HTTP status of the main resource; 0 where none
    double seconds = 0;   // from the request to the outcome
    std::u16string error; // the engine's text for a failure
    // What the page did on the way that is worth knowing: the dialogs it
    // asked (answered at once), a login, a print, a window or an address it
    // was refused, a process that had to be ended; "; " between them.
    std::u16string note;
    // Whether the loaded page showed the domain.
    PageShows domain_shown = PageShows::NotAsked;
    int retry_after = -1; // seconds the server asked to wait; -1 where none
    // A loaded page: the fingerprint of its look, where it was drawn; what
    // it showed; whether it links to the domain.
    std::optional<std::uint64_t> look;
    std::optional<PageKind> page;
    DomainLink link = DomainLink::None;
    // The proxy the visit went through ("host:port"); "" for none.
    std::string proxy;
    // Where its failure was the proxy's: the run's own to know, kept
    // nowhere.
    std::optional<ProxyFault> proxy_fault;
};

// The visit tells what became of its pair: it was neither stopped nor
// replaced by the next request. Only such a visit has done its pair.
inline bool Concluded(const Visit& visit) {
    return visit.outcome != VisitOutcome::Stopped && visit.outcome != VisitOutcome::Replaced;
}

// The page loaded with a status below 400.
inline bool Opened(const Visit& visit) {
    return visit.outcome == VisitOutcome::Loaded && visit.status < 400;
}

// Each visit counts in one of opened, challenge, blocked, http_error and
// not_opened.
struct VisitCounts {
    std::size_t opened = 0;      // loaded with a status below 400, no bot check or ban
    std::size_t with_domain = 0; // of those, pages that showed the domain
    bool domain_checked = false; // some page was looked at for it
    std::size_t challenge = 0;   // loaded, a bot check in the way
    std::size_t blocked = 0;     // loaded, the service refused the visitor
    std::size_t http_error = 0;  // loaded with 400 or above, no bot check or ban
    std::size_t not_opened = 0;  // failed, gave up, replaced or stopped
    std::size_t follow = 0;      // loaded pages with a followed link to the domain
    std::size_t nofollow = 0;    // ... with a link that is not to be followed

    VisitCounts& operator+=(const VisitCounts& other) {
        opened += other.opened;
        with_domain += other.with_domain;
        domain_checked = domain_checked || other.domain_checked;
        challenge += other.challenge;
        blocked += other.blocked;
        http_error += other.http_error;
        not_opened += other.not_opened;
        follow += other.follow;
        nofollow += other.nofollow;
        return *this;
    }
};

// A visit that failed, timed out, or was answered 429 or 5xx is worth one
// more request.
bool WorthASecondTry(const Visit& visit);

// The wait a server asked for before it is asked again (429 or 503 with
// Retry-After), in milliseconds, ten minutes at most; none where it asked
// for none.
std::optional<std::int64_t> AskedWait(const Visit& visit);

// The counts of the visits that have an outcome.
VisitCounts CountVisits(const std::vector<Visit>& visits);

// The visits without those a later try of the same service for the same
// domain took the place of.
std::vector<Visit> LastTries(const std::vector<Visit>& visits);

// The word for an outcome in the report: loaded, failed, timeout, replaced,
// stopped.
const char* OutcomeName(VisitOutcome outcome);

// "yes", "no", "unknown", or "" for a page not looked at.
const char* DomainShownName(PageShows shows);

// A look as the reports write it: 16 hex digits; "" for none. And back.
std::string LookName(std::optional<std::uint64_t> look);
std::optional<std::optional<std::uint64_t>> LookNamed(std::string_view name);

// The outcome or the domain's showing a name stands for, as the reports
// and the journal write them; none for any other word.
std::optional<VisitOutcome> OutcomeNamed(std::string_view name);
std::optional<PageShows> DomainShownNamed(std::string_view name);

// Visits in the order a run's reports give them: first tries in list
// order, then the second tries in theirs; equal places keep their order.
void InRunOrder(std::vector<Visit>& visits);

} // namespace quillet

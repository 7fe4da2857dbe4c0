// What became of each service across runs: result/services.csv, and the
// copy of good.txt without the services that have stopped working.
#pragma once

#include "engine/visit.h"
#include "lists/code_page.h"
#include "lists/string_list.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quillet {

struct ServiceHistory {
    std::u16string service_template;
    std::size_t visits = 0;
    std::size_t loaded = 0;        // pages that loaded, whatever their status
    std::size_t domain_shown = 0;  // pages that showed the domain
    std::size_t failed = 0;        // failed or timed out
    std::size_t challenge = 0;     // pages with a bot check in the way
    std::size_t blocked = 0;       // pages that refused the visitor
    std::size_t follow = 0;        // pages with a followed link to the domain
    std::size_t nofollow = 0;      // pages with a link not to be followed
    std::vector<std::string> last; // the latest outcomes, newest first, three at most
    std::string last_visit;        // its local time, ISO 8601
};

// The word for what became of a visit, as the history keeps it: "shown",
// "loaded" (the domain not looked for, or not read in time), "not-shown",
// "challenge", "blocked" and "blank" for a bot check, a ban and a page
// with nothing to see, whatever the status, "http-<status>" for 400 and
// above, "error" for a service's error under a status below 400, "failed",
// "timeout"; "" for a visit that tells nothing of the service (stopped,
// replaced, pending).
std::string HistoryWord(const Visit& visit);

// The local time of `unix_seconds` in g_date_time_format's `format`; ISO
// 8601 with the zone by default.
std::string LocalTime(std::int64_t unix_seconds, const char* format = "%Y-%m-%dT%H:%M:%S%:z");

// A service has stopped working when none of its last three visits worked
// (gave a page below 400 that did not miss the domain, and was no bot
// check, ban, error or blank page); one with fewer than three visits has
// not.
bool StoppedWorking(const ServiceHistory& service);

// services.csv: UTF-8, a header, a row per service, RFC 4180 quoting, LF.
std::string ServicesCsv(const std::vector<ServiceHistory>& services);
// Its rows; a row that cannot be read is passed over.
std::vector<ServiceHistory> ParseServicesCsv(std::string_view csv);

// What a run made of each service, gathered as its domains are reported,
// in whatever order they end, and told as if in the run's order (domain,
// try, place): the counts, the newest three outcomes and the last visit.
// It holds a few words per service, not the run's visits.
class ServiceTally {
public:
    void Add(const std::vector<Visit>& visits);
    bool empty() const { return services_.empty(); }

    // The services visited, added to their histories (new ones at the end,
    // in the order the run first told of them). `wall_now` is the time now
    // in seconds since 1970, `tick_now` the loop's tick now: a visit's local
    // time is worked out from the two.
    void AddTo(std::vector<ServiceHistory>& services, std::int64_t wall_now,
               std::uint32_t tick_now) const;

    // Where the service's newest outcomes in the run were had, newest
    // first, as many as its history keeps: the first of its `last` words.
    struct Seen {
        std::size_t domain = 0; // the domain's place in the run
        int attempt = 1;
        std::size_t service = 0; // the template's place in the list
    };
    std::vector<Seen> NewestOf(const std::u16string& service_template) const;

private:
    // A visit's place in the run's order; `seen` keeps equal places in the
    // order they were added.
    using Place = std::tuple<std::size_t, int, std::size_t, std::size_t>;
    struct Told {
        Place place;
        std::string word;
        std::uint32_t requested_at = 0;
    };
    struct Service {
        std::size_t visits = 0, loaded = 0, domain_shown = 0, failed = 0;
        std::size_t challenge = 0, blocked = 0, follow = 0, nofollow = 0;
        std::vector<Told> newest; // three at most, newest first
        Place first;
    };
    std::unordered_map<std::u16string, Service> services_;
    std::size_t seen_ = 0;
};

} // namespace quillet

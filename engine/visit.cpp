#include "engine/visit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

namespace quillet {

bool WorthASecondTry(const Visit& visit) {
    switch (visit.outcome) {
    case VisitOutcome::Failed:
    case VisitOutcome::Timeout:
        return true;
    case VisitOutcome::Loaded:
        return visit.status == 429 || visit.status >= 500;
    case VisitOutcome::Pending:
    case VisitOutcome::Replaced:
    case VisitOutcome::Stopped:
        break;
    }
    return false;
}

std::optional<std::int64_t> AskedWait(const Visit& visit) {
    constexpr std::int64_t kLongest = 10 * 60 * 1000;
    if ((visit.status != 429 && visit.status != 503) || visit.retry_after <= 0)
        return std::nullopt;
    return std::min<std::int64_t>(std::int64_t{visit.retry_after} * 1000, kLongest);
}

namespace {

bool KindFailsVisit(const Visit& visit) {
    return visit.page == PageKind::Challenge || visit.page == PageKind::Blocked;
}

} // namespace

VisitCounts CountVisits(const std::vector<Visit>& visits) {
    VisitCounts counts;
    for (const auto& visit : visits) {
        if (visit.outcome == VisitOutcome::Pending)
            continue;
        if (visit.outcome != VisitOutcome::Loaded)
            ++counts.not_opened;
        else if (visit.page == PageKind::Challenge)
            ++counts.challenge;
        else if (visit.page == PageKind::Blocked)
            ++counts.blocked;
        else if (visit.status >= 400)
            ++counts.http_error;
        else
            ++counts.opened;
        if (visit.outcome == VisitOutcome::Loaded && visit.link == DomainLink::Follow)
            ++counts.follow;
        if (visit.outcome == VisitOutcome::Loaded && visit.link == DomainLink::NoFollow)
            ++counts.nofollow;
        if (visit.domain_shown != PageShows::NotAsked)
            counts.domain_checked = true;
        if (Opened(visit) && !KindFailsVisit(visit) && visit.domain_shown == PageShows::Yes)
            ++counts.with_domain;
    }
    return counts;
}

std::vector<Visit> LastTries(const std::vector<Visit>& visits) {
    std::map<std::pair<std::size_t, std::size_t>, int> latest;
    for (const Visit& visit : visits) {
        int& attempt = latest[{visit.domain, visit.service}];
        attempt = std::max(attempt, visit.attempt);
    }
    std::vector<Visit> last;
    for (const Visit& visit : visits)
        if (visit.attempt == latest[{visit.domain, visit.service}])
            last.push_back(visit);
    return last;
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
    return "stopped";
}

const char* DomainShownName(PageShows shows) {
    switch (shows) {
    case PageShows::NotAsked:
        break;
    case PageShows::Yes:
        return "yes";
    case PageShows::No:
        return "no";
    case PageShows::Unknown:
        return "unknown";
    }
    return "";
}

std::string LookName(std::optional<std::uint64_t> look) {
    if (!look)
        return {};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*look));
    return text;
}

std::optional<std::optional<std::uint64_t>> LookNamed(std::string_view name) {
    if (name.empty())
        return std::optional<std::uint64_t>();
    std::uint64_t look = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), look, 16);
    if (name.size() != 16 || error != std::errc() || end != name.data() + name.size())
        return std::nullopt;
    return std::optional<std::uint64_t>(look);
}

std::optional<VisitOutcome> OutcomeNamed(std::string_view name) {
    for (const VisitOutcome outcome :
         {VisitOutcome::Loaded, VisitOutcome::Failed, VisitOutcome::Timeout, VisitOutcome::Replaced,
          VisitOutcome::Stopped})
        if (name == OutcomeName(outcome))
            return outcome;
    return std::nullopt;
}

std::optional<PageShows> DomainShownNamed(std::string_view name) {
    for (const PageShows shows :
         {PageShows::NotAsked, PageShows::Yes, PageShows::No, PageShows::Unknown})
        if (name == DomainShownName(shows))
            return shows;
    return std::nullopt;
}

void InRunOrder(std::vector<Visit>& visits) {
    std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) {
        return std::tie(a.attempt, a.service) < std::tie(b.attempt, b.service);
    });
}

} // namespace quillet

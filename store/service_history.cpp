/*
 * Turns visits into each service's running history, and converts that history to CSV and back.
 * ServiceTally::Add counts the visits HistoryWord has a word for and keeps the newest three words;
 * AddTo then adds the tally to the stored histories, its words ahead of the older ones.
 * StoppedWorking judges a service by those words. AddTo leaves the tally as it was, so a second
 * call on the same histories would count its visits twice.
 */
#include "store/service_history.h"

#include "base/atomic_file.h"
#include "base/csv.h"
#include "base/error.h"
#include "base/utf.h"
#include "lists/raw_lines.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace quillet {

namespace {

// The database reader in store/service_database.cpp refuses more than three outcomes, so the two
// limits must change together.
constexpr std::size_t kLastKept = 3;
// The columns after the seventh came later, at the end.
constexpr const char* kHeader = "template,visits,loaded,domain_shown,failed_or_timed_out,"
                                "last_outcomes,last_visit,challenge,blocked,follow,nofollow\n";

// from_chars stops at the first character that is no digit and leaves n alone on failure: "12x"
// gives 12, while an empty text or a number too large gives 0.
std::size_t Number(const std::string& text) {
    std::size_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// "loaded" means the page opened but gave no yes or no about the domain, and counts as working;
// "not-shown" does not.
bool Worked(const std::string& word) {
    return word == "shown" || word == "loaded";
}

} // namespace

std::string LocalTime(std::int64_t unix_seconds, const char* format) {
    // Null for a time GLib cannot represent; the result is then an empty string.
    GDateTime* time = g_date_time_new_from_unix_local(unix_seconds);
    if (!time)
        return {};
    const std::unique_ptr<gchar, decltype(&g_free)> text(g_date_time_format(time, format), &g_free);
    g_date_time_unref(time);
    return text ? text.get() : "";
}

std::string HistoryWord(const Visit& visit) {
    switch (visit.outcome) {
    case VisitOutcome::Loaded:
        // The kind of page goes before the status: a challenge served with 403 is told as a
        // challenge, not "http-403". An Error page waits for the status check, so with 404 it
        // becomes "http-404" and with 200 the kind's own name.
        if (visit.page && *visit.page != PageKind::Content && *visit.page != PageKind::Error)
            return PageKindName(*visit.page);
        if (visit.status >= 400)
            return "http-" + std::to_string(visit.status);
        if (visit.page == PageKind::Error)
            return PageKindName(*visit.page);
        return visit.domain_shown == PageShows::Yes  ? "shown"
               : visit.domain_shown == PageShows::No ? "not-shown"
                                                     : "loaded";
    case VisitOutcome::Failed:
        return "failed";
    case VisitOutcome::Timeout:
        return "timeout";
    case VisitOutcome::Pending:
    case VisitOutcome::Replaced:
    case VisitOutcome::Stopped:
        break;
    }
    return {};
}

bool StoppedWorking(const ServiceHistory& service) {
    // Fewer than three outcomes are too few to judge by, and a single "shown" or "loaded" among
    // them keeps the service.
    return service.last.size() >= kLastKept &&
           std::none_of(service.last.begin(), service.last.end(), Worked);
}

std::string ServicesCsv(const std::vector<ServiceHistory>& services) {
    std::string csv = kHeader;
    for (const auto& s : services) {
        std::string last;
        for (const auto& word : s.last)
            last += (last.empty() ? "" : " ") + word;
        csv += CsvField(to_utf8(s.service_template)) + ',' + std::to_string(s.visits) + ',' +
               std::to_string(s.loaded) + ',' + std::to_string(s.domain_shown) + ',' +
               std::to_string(s.failed) + ',' + last + ',' + s.last_visit + ',' +
               std::to_string(s.challenge) + ',' + std::to_string(s.blocked) + ',' +
               std::to_string(s.follow) + ',' + std::to_string(s.nofollow) + '\n';
    }
    return csv;
}

std::vector<ServiceHistory> ParseServicesCsv(std::string_view csv) {
    std::vector<ServiceHistory> services;
    const auto records = ParseCsv(csv);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.size() < 7)
            continue;
        ServiceHistory s;
        s.service_template = from_utf8(r[0]);
        s.visits = Number(r[1]);
        s.loaded = Number(r[2]);
        s.domain_shown = Number(r[3]);
        s.failed = Number(r[4]);
        for (std::size_t at = 0; at < r[5].size();) {
            const std::size_t end = std::min(r[5].find(' ', at), r[5].size());
            // Words past the third are dropped here and the row is kept, unlike in the database
            // reader.
            if (end > at && s.last.size() < kLastKept)
                s.last.push_back(r[5].substr(at, end - at));
            at = end + 1;
        }
        s.last_visit = r[6];
        if (r.size() >= 11) { // a file of this version
            s.challenge = Number(r[7]);
            s.blocked = Number(r[8]);
            s.follow = Number(r[9]);
            s.nofollow = Number(r[10]);
        }
        services.push_back(std::move(s));
    }
    return services;
}

void ServiceTally::Add(const std::vector<Visit>& visits) {
    for (const Visit& visit : visits) {
        std::string word = HistoryWord(visit);
        if (word.empty())
            continue;
        // Places compare by domain, then attempt, then service, so "newest" does not depend on the
        // order visits arrive in; the running number settles a tie in favour of the one added
        // later.
        const Place place{visit.domain, visit.attempt, visit.service, seen_++};
        const auto [it, added] = services_.try_emplace(visit.service_template);
        Service& s = it->second;
        if (added || place < s.first)
            s.first = place;
        ++s.visits;
        s.loaded += visit.outcome == VisitOutcome::Loaded;
        s.domain_shown += Opened(visit) && visit.domain_shown == PageShows::Yes;
        s.failed += visit.outcome == VisitOutcome::Failed || visit.outcome == VisitOutcome::Timeout;
        const bool loaded = visit.outcome == VisitOutcome::Loaded;
        s.challenge += loaded && visit.page == PageKind::Challenge;
        s.blocked += loaded && visit.page == PageKind::Blocked;
        s.follow += loaded && visit.link == DomainLink::Follow;
        s.nofollow += loaded && visit.link == DomainLink::NoFollow;
        // `newest` runs from the greatest place down. With domains 5, 3 and 1 held, a visit of
        // domain 4 goes in at index 1 and domain 1 falls off the end. One of domain 0 would land
        // at index 3 and is skipped, though the counts above already include it.
        const auto at = std::find_if(s.newest.begin(), s.newest.end(),
                                     [&](const Told& t) { return t.place < place; });
        if (static_cast<std::size_t>(at - s.newest.begin()) >= kLastKept)
            continue;
        s.newest.insert(at, {place, std::move(word), visit.requested_at});
        if (s.newest.size() > kLastKept)
            s.newest.pop_back();
    }
}

void ServiceTally::AddTo(std::vector<ServiceHistory>& services, std::int64_t wall_now,
                         std::uint32_t tick_now) const {
    const auto add = [&](ServiceHistory& history, const Service& s) {
        history.visits += s.visits;
        history.loaded += s.loaded;
        history.domain_shown += s.domain_shown;
        history.failed += s.failed;
        history.challenge += s.challenge;
        history.blocked += s.blocked;
        history.follow += s.follow;
        history.nofollow += s.nofollow;
        std::vector<std::string> last;
        for (const Told& told : s.newest)
            last.push_back(told.word);
        // Older words fill the room left: "shown failed" ahead of "timeout loaded loaded" gives
        // "shown failed timeout".
        for (const std::string& word : history.last)
            if (last.size() < kLastKept)
                last.push_back(word);
        history.last = std::move(last);
        // front() exists because Add gives each entry it makes at least one word. The unsigned
        // difference survives the tick's wrap: requested at 4294966796 and now at 500 makes 1000
        // ms, so 1 second ago. It holds for gaps below 2^32 ms, about 49 days.
        const auto ago =
            static_cast<std::uint32_t>(tick_now - s.newest.front().requested_at) / 1000;
        history.last_visit = LocalTime(wall_now - ago);
    };
    std::vector<const std::pair<const std::u16string, Service>*> fresh;
    // These pointers lead into `services`, and appending could move its elements, so new services
    // wait in `fresh` until the known ones are updated.
    std::unordered_map<std::u16string, ServiceHistory*> known;
    for (ServiceHistory& history : services)
        known.try_emplace(history.service_template, &history);
    for (const auto& entry : services_) {
        if (const auto it = known.find(entry.first); it != known.end())
            add(*it->second, entry.second);
        else
            fresh.push_back(&entry);
    }
    // By each service's earliest place, so that the order of new rows does not hang on the map's
    // own.
    std::sort(fresh.begin(), fresh.end(),
              [](const auto* a, const auto* b) { return a->second.first < b->second.first; });
    for (const auto* entry : fresh) {
        ServiceHistory added;
        added.service_template = entry->first;
        add(added, entry->second);
        services.push_back(std::move(added));
    }
}

std::vector<ServiceTally::Seen>
ServiceTally::NewestOf(const std::u16string& service_template) const {
    // Stays empty for a service with no counted visit; the running number in each place is left
    // out.
    std::vector<Seen> seen;
    if (const auto it = services_.find(service_template); it != services_.end())
        for (const Told& told : it->second.newest)
            seen.push_back(
                {std::get<0>(told.place), std::get<1>(told.place), std::get<2>(told.place)});
    return seen;
}

} // namespace quillet

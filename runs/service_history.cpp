#include "runs/service_history.h"

#include "lists/atomic_file.h"
#include "lists/error.h"
#include "lists/raw_lines.h"
#include "lists/utf.h"
#include "runs/csv.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace quillet {

namespace {

constexpr std::size_t kLastKept = 3;
constexpr const char* kHeader =
    "template,visits,loaded,domain_shown,failed_or_timed_out,last_outcomes,last_visit\n";

std::string LocalTime(std::int64_t unix_seconds) {
    GDateTime* time = g_date_time_new_from_unix_local(unix_seconds);
    if (!time)
        return {};
    const std::unique_ptr<gchar, decltype(&g_free)> text(
        g_date_time_format(time, "%Y-%m-%dT%H:%M:%S%:z"), &g_free);
    g_date_time_unref(time);
    return text ? text.get() : "";
}

// Text that does not start with a digit, or a number too large, leaves 0; "12x" gives 12.
std::size_t Number(const std::string& text) {
    std::size_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// These words must match HistoryWord's. "not-shown" and the "http-" words count against a service,
// though its page did load.
bool Worked(const std::string& word) {
    return word == "shown" || word == "loaded";
}

} // namespace

// The words are stored joined by spaces, so none may contain one. An empty word means the visit
// tells nothing of the service, and Add skips it.
std::string HistoryWord(const Visit& visit) {
    switch (visit.outcome) {
    case VisitOutcome::Loaded:
        // Checked before what the page shows: a 404 page with the domain on it is "http-404", not
        // "shown".
        if (visit.status >= 400)
            return "http-" + std::to_string(visit.status);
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

// "timeout failed" is too short to judge, "timeout failed http-500" has stopped, and "timeout
// failed shown" has not.
bool StoppedWorking(const ServiceHistory& service) {
    return service.last.size() >= kLastKept &&
           std::none_of(service.last.begin(), service.last.end(), Worked);
}

// ParseServicesCsv reads the columns by position, so their order must stay the same in both.
std::string ServicesCsv(const std::vector<ServiceHistory>& services) {
    std::string csv = kHeader;
    for (const auto& s : services) {
        std::string last;
        for (const auto& word : s.last)
            last += (last.empty() ? "" : " ") + word;
        csv += CsvField(to_utf8(s.service_template)) + ',' + std::to_string(s.visits) + ',' +
               std::to_string(s.loaded) + ',' + std::to_string(s.domain_shown) + ',' +
               std::to_string(s.failed) + ',' + last + ',' + s.last_visit + '\n';
    }
    return csv;
}

std::vector<ServiceHistory> ParseServicesCsv(std::string_view csv) {
    std::vector<ServiceHistory> services;
    const auto records = ParseCsv(csv);
    // Record 0 is the header. Records with fewer than seven fields are skipped.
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
            // The newest words come first, so those beyond the limit are the oldest.
            if (end > at && s.last.size() < kLastKept)
                s.last.push_back(r[5].substr(at, end - at));
            at = end + 1;
        }
        s.last_visit = r[6];
        services.push_back(std::move(s));
    }
    return services;
}

void AddVisits(std::vector<ServiceHistory>& services, const std::vector<Visit>& visits,
               std::int64_t wall_now, std::uint32_t tick_now) {
    for (const Visit& visit : visits) {
        const std::string word = HistoryWord(visit);
        if (word.empty())
            continue;
        auto it = std::find_if(services.begin(), services.end(), [&](const ServiceHistory& s) {
            return s.service_template == visit.service_template;
        });
        if (it == services.end()) {
            ServiceHistory added;
            added.service_template = visit.service_template;
            services.push_back(std::move(added));
            it = services.end() - 1;
        }
        ++it->visits;
        it->loaded += visit.outcome == VisitOutcome::Loaded;
        it->domain_shown += Opened(visit) && visit.domain_shown == PageShows::Yes;
        it->failed +=
            visit.outcome == VisitOutcome::Failed || visit.outcome == VisitOutcome::Timeout;
        it->last.insert(it->last.begin(), word);
        if (it->last.size() > kLastKept)
            it->last.pop_back();
        const auto ago = static_cast<std::uint32_t>(tick_now - visit.requested_at) / 1000;
        it->last_visit = LocalTime(wall_now - ago);
    }
}

void ServiceRecord::Load(const std::filesystem::path& result_dir) {
    try {
        services_ = ParseServicesCsv(ReadListBytes(result_dir / "services.csv"));
    } catch (const Error&) {
        services_.clear(); // none yet
    }
}

void ServiceRecord::Record(const std::vector<Visit>& visits, std::int64_t wall_now,
                           std::uint32_t tick_now, const std::filesystem::path& result_dir,
                           const std::filesystem::path& good_txt, const CodePage& code_page) {
    if (std::none_of(visits.begin(), visits.end(),
                     [](const Visit& v) { return !HistoryWord(v).empty(); }))
        return;
    AddVisits(services_, visits, wall_now, tick_now);
    ReplaceFile(result_dir, "services.csv", ServicesCsv(services_));
    WriteWorkingList(result_dir, good_txt, code_page);
}

void ServiceRecord::WriteWorkingList(const std::filesystem::path& result_dir,
                                     const std::filesystem::path& good_txt,
                                     const CodePage& code_page) const {
    std::string bytes;
    StringList templates;
    try {
        bytes = ReadListBytes(good_txt);
        templates.LoadFromBytes(bytes, code_page);
    } catch (const Error&) {
        return; // no good.txt to copy: its own error comes where it is read
    }
    // Line i of the bytes is template i of the list.
    const RawLines raw = SplitRawLines(bytes);
    // With differing counts line i would not be template i, and wrong lines would be dropped; the
    // good-working.txt already there is left as it is.
    if (raw.lines.size() != templates.Count())
        return;
    std::string working = raw.mark;
    for (std::size_t i = 0; i < raw.lines.size(); ++i)
        if (!Stopped(templates[i]))
            working += raw.lines[i];
    // The lines are copied as bytes, not encoded anew from the templates, so those kept stay
    // exactly as in good.txt.
    ReplaceFile(result_dir, "good-working.txt", working + raw.rest);
}

// A service without a history counts as working, so a new template stays in the list.
bool ServiceRecord::Stopped(const std::u16string& service_template) const {
    const auto it = std::find_if(services_.begin(), services_.end(), [&](const ServiceHistory& s) {
        return s.service_template == service_template;
    });
    return it != services_.end() && StoppedWorking(*it);
}

std::size_t ServiceRecord::StoppedCount(const StringList& templates) const {
    return static_cast<std::size_t>(std::count_if(
        templates.begin(), templates.end(), [&](const std::u16string& t) { return Stopped(t); }));
}

} // namespace quillet

/*
 * Keeps the visits of one domain in request order, settles each one once, and turns the result
 * into counts, a summary line and a CSV report. Start empties the log and Requested appends a
 * visit; Ended, Failed and GaveUp then look it up by load id and settle it through resolve. The
 * first of them to arrive decides, as a settled visit is no longer found. StopPending closes
 * whatever is still open.
 */
#include "runs/visits.h"

#include "lists/atomic_file.h"
#include "lists/utf.h"
#include "runs/progress.h"

#include <charconv>

namespace quillet {

void VisitLog::Start(std::u16string domain) {
    domain_ = std::move(domain);
    visits_.clear();
}

void VisitLog::Requested(std::u16string service_template, std::u16string address, LoadId load,
                         std::uint32_t now) {
    Visit visit;
    visit.service_template = std::move(service_template);
    visit.address = std::move(address);
    visit.load = load;
    visit.requested_at = now;
    visits_.push_back(std::move(visit));
}

// Searches from the newest, and the newest visit with this id decides: if it is settled, the
// answer is null even if an older one is pending. Id 0 matches nothing. The pointer goes into
// visits_, so it must not be kept across Requested or Start.
Visit* VisitLog::pending(LoadId load) {
    for (auto it = visits_.rbegin(); it != visits_.rend(); ++it)
        if (it->load == load && load != 0)
            return it->outcome == VisitOutcome::Pending ? &*it : nullptr;
    return nullptr;
}

void VisitLog::resolve(Visit& visit, VisitOutcome outcome, std::uint32_t now) {
    visit.outcome = outcome;
    // Ticks wrap at 2^32: the difference in unsigned arithmetic holds.
    visit.seconds = static_cast<std::uint32_t>(now - visit.requested_at) / 1000.0;
}

// An error page counts as Loaded too; CountVisits tells it apart by its status.
void VisitLog::Ended(LoadId load, int status, std::uint32_t now) {
    if (Visit* visit = pending(load)) {
        visit->status = status;
        resolve(*visit, VisitOutcome::Loaded, now);
    }
}

void VisitLog::Failed(LoadId load, const std::u16string& reason, bool cancelled, bool stopping,
                      std::uint32_t now) {
    if (Visit* visit = pending(load)) {
        visit->error = reason;
        // `stopping` matters only for a cancelled load: one that fails by itself during a stop is
        // still Failed.
        resolve(*visit,
                !cancelled ? VisitOutcome::Failed
                : stopping ? VisitOutcome::Stopped
                           : VisitOutcome::Replaced,
                now);
    }
}

void VisitLog::GaveUp(LoadId load, std::uint32_t now) {
    if (Visit* visit = pending(load))
        resolve(*visit, VisitOutcome::Timeout, now);
}

void VisitLog::StopPending(std::uint32_t now) {
    // Goes by outcome, not by id, so visits with load 0 are settled here as well.
    for (auto& visit : visits_)
        if (visit.outcome == VisitOutcome::Pending)
            resolve(visit, VisitOutcome::Stopped, now);
}

bool VisitLog::Resolved(LoadId load) const {
    // Asked on every event of a wait: the visit waited for is the latest.
    for (auto it = visits_.rbegin(); it != visits_.rend(); ++it)
        if (it->load == load)
            return it->outcome != VisitOutcome::Pending;
    // An id not in the log counts as resolved, so a wait for it ends.
    return true;
}

VisitCounts VisitLog::Counts() const {
    return CountVisits(visits_);
}

VisitCounts CountVisits(const std::vector<Visit>& visits) {
    VisitCounts counts;
    for (const auto& visit : visits) {
        // Pending visits are in none of the three counts, so the sum can be below the number of
        // visits. Statuses 200 and 404, a timeout and a pending visit give 1, 1 and 1.
        if (visit.outcome == VisitOutcome::Pending)
            continue;
        if (visit.outcome != VisitOutcome::Loaded)
            ++counts.not_opened;
        else if (visit.status >= 400)
            ++counts.http_error;
        else
            ++counts.opened;
    }
    return counts;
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

namespace {

// A field as RFC 4180 writes it: in quotes, with quotes doubled, where it
// holds a comma, a quote or a line break.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // The field a"b,c becomes "a""b,c". Going byte by byte is fine in UTF-8, where no part of a
    // longer character equals a quote.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string VisitsCsv(const std::vector<Visit>& visits) {
    std::string csv = "template,address,outcome,status,seconds,error\n";
    for (const auto& v : visits) {
        // Not printf: the locale's decimal comma would split the field.
        char seconds[32];
        // to_chars writes no terminator, so one byte is held back for it. 1.5 comes out as 1.500.
        const auto end = std::to_chars(seconds, seconds + sizeof seconds - 1, v.seconds,
                                       std::chars_format::fixed, 3);
        *end.ptr = '\0';
        // A status of 0 or less leaves its field empty, and a visit still pending is written as
        // stopped.
        csv += csv_field(to_utf8(v.service_template)) + ',' + csv_field(to_utf8(v.address)) + ',' +
               OutcomeName(v.outcome) + ',' + (v.status > 0 ? std::to_string(v.status) : "") + ',' +
               seconds + ',' + csv_field(to_utf8(v.error)) + '\n';
    }
    return csv;
}

void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits) {
    ReplaceFile(result_dir, to_utf8(u"visits-" + domain + u".csv"), VisitsCsv(visits));
}

void WriteVisitsReport(const std::filesystem::path& result_dir, const VisitLog& log) {
    WriteVisitsReport(result_dir, log.domain(), log.visits());
}

std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts) {
    return std::u16string(lead) + u": " + NumberText(counts.opened) + u" открыто, " +
           NumberText(counts.http_error) + u" с ошибкой HTTP, " + NumberText(counts.not_opened) +
           u" не открылись";
}

} // namespace quillet

// What became of every service a run asked for: the record that the
// progress line, the summary at the end and the visits report all read.
#pragma once

#include "browser/browser.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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
    std::u16string service_template;
    std::u16string address;
    LoadId load = 0;
    std::uint32_t requested_at = 0; // the loop's tick
    VisitOutcome outcome = VisitOutcome::Pending;
    int status = 0;       // HTTP status of the main resource; 0 where none
    double seconds = 0;   // from the request to the outcome
    std::u16string error; // the engine's text for a failure
};

struct VisitCounts {
    std::size_t opened = 0;     // loaded with a status below 400
    std::size_t http_error = 0; // loaded with 400 or above
    std::size_t not_opened = 0; // failed, gave up, replaced or stopped

    VisitCounts& operator+=(const VisitCounts& other) {
        opened += other.opened;
        http_error += other.http_error;
        not_opened += other.not_opened;
        return *this;
    }
};

// The counts of the visits that have an outcome.
VisitCounts CountVisits(const std::vector<Visit>& visits);

// The visits of one domain, in the order they were asked for.
class VisitLog {
public:
    const std::u16string& domain() const { return domain_; }
    const std::vector<Visit>& visits() const { return visits_; }
    bool empty() const { return visits_.empty(); }

    // Starts the log of a domain afresh.
    void Start(std::u16string domain);

    void Requested(std::u16string service_template, std::u16string address, LoadId load,
                   std::uint32_t now);

    // The browser's word on a load; only a visit still pending takes it.
    void Ended(LoadId load, int status, std::uint32_t now);
    void Failed(LoadId load, const std::u16string& reason, bool cancelled, bool stopping,
                std::uint32_t now);
    // No word within the wait's limit.
    void GaveUp(LoadId load, std::uint32_t now);
    // What is pending when the run ends for good.
    void StopPending(std::uint32_t now);

    bool Resolved(LoadId load) const;
    VisitCounts Counts() const;

private:
    Visit* pending(LoadId load);
    static void resolve(Visit& visit, VisitOutcome outcome, std::uint32_t now);

    std::u16string domain_;
    std::vector<Visit> visits_;
};

// The word for an outcome in the report: loaded, failed, timeout, replaced,
// stopped.
const char* OutcomeName(VisitOutcome outcome);

// The report: UTF-8, a header line, one row per visit, fields quoted as
// RFC 4180 says where they need it, LF line ends.
std::string VisitsCsv(const std::vector<Visit>& visits);

// Writes result/visits-<domain>.csv as the link lists are written: replaced
// whole, the same name rules and errors.
void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits);
void WriteVisitsReport(const std::filesystem::path& result_dir, const VisitLog& log);

// "готово: 287 открыто, 9 с ошибкой HTTP, 4 не открылись"
std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts);

} // namespace quillet

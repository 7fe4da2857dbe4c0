#include "reports/visits_report.h"

#include "base/atomic_file.h"
#include "base/csv.h"
#include "base/error.h"
#include "base/utf.h"
#include "lists/string_list.h"

#include <charconv>
#include <map>
#include <system_error>

namespace quillet {

namespace {

// The columns after the sixth came later, each at the end: whatever reads
// the first ones keeps working.
constexpr std::string_view kHeader =
    "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n";
// The header of the reports of earlier versions, without the page's look,
// kind and link, and the proxy.
constexpr std::string_view kEarlierHeader =
    "template,address,outcome,status,seconds,error,note,domain_shown,try\n";

std::string Row(const Visit& v) {
    const bool loaded = v.outcome == VisitOutcome::Loaded;
    return CsvField(to_utf8(v.service_template)) + ',' + CsvField(to_utf8(v.address)) + ',' +
           OutcomeName(v.outcome) + ',' + (v.status > 0 ? std::to_string(v.status) : "") + ',' +
           SecondsText(v.seconds) + ',' + CsvField(to_utf8(v.error)) + ',' +
           CsvField(to_utf8(v.note)) + ',' + DomainShownName(v.domain_shown) + ',' +
           std::to_string(v.attempt) + ',' + (loaded ? LookName(v.look) : "") + ',' +
           (loaded && v.page ? PageKindName(*v.page) : "") + ',' +
           (loaded ? DomainLinkName(v.link) : "") + ',' + CsvField(v.proxy) + '\n';
}

// The look, kind, link and proxy of a row that has them; a row of an
// earlier report has none.
bool ReadPage(const std::vector<std::string>& f, Visit& v) {
    if (f.size() < 13)
        return f.size() == 9;
    const auto look = LookNamed(f[9]);
    const auto link = DomainLinkNamed(f[11]);
    if (!look || !link || (!f[10].empty() && !PageKindNamed(f[10])))
        return false;
    v.look = *look;
    v.page = f[10].empty() ? std::nullopt : PageKindNamed(f[10]);
    v.link = *link;
    v.proxy = f[12];
    return true;
}

template <typename Number> bool ReadNumber(const std::string& text, Number& n) {
    if (text.empty())
        return true;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string VisitsCsv(const std::vector<Visit>& visits) {
    std::string csv(kHeader);
    for (const auto& v : visits)
        csv += Row(v);
    return csv;
}

std::vector<Visit> ReadVisitsCsv(std::string_view csv, const StringList& templates) {
    std::map<std::u16string, std::vector<std::size_t>> places;
    for (std::size_t p = templates.Count(); p-- > 0;)
        places[templates[p]].push_back(p); // the first place last: taken first
    std::map<std::pair<std::u16string, int>, std::size_t> taken;
    std::vector<Visit> visits;
    const auto records = ParseCsv(csv);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        if (f.size() < 9)
            continue;
        Visit v;
        const auto outcome = OutcomeNamed(f[2]);
        const auto shows = DomainShownNamed(f[7]);
        if (!outcome || !shows || !ReadNumber(f[3], v.status) || !ReadNumber(f[4], v.seconds) ||
            !ReadNumber(f[8], v.attempt) || v.attempt < 1 || !ReadPage(f, v))
            continue;
        v.service_template = from_utf8(f[0]);
        v.address = from_utf8(f[1]);
        v.outcome = *outcome;
        v.error = from_utf8(f[5]);
        v.note = from_utf8(f[6]);
        v.domain_shown = *shows;
        const auto it = places.find(v.service_template);
        std::size_t& next = taken[{v.service_template, v.attempt}];
        const std::size_t count = it == places.end() ? 0 : it->second.size();
        v.service = next < count ? it->second[count - 1 - next] : templates.Count() + r;
        ++next;
        visits.push_back(std::move(v));
    }
    return visits;
}

void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits) {
    ReplaceFile(result_dir, to_utf8(u"visits-" + domain + u".csv"), VisitsCsv(visits));
}

std::vector<Visit> AddToVisitsReport(const std::filesystem::path& result_dir,
                                     const std::u16string& domain, const std::vector<Visit>& visits,
                                     const StringList& templates) {
    const std::string name = to_utf8(u"visits-" + domain + u".csv");
    std::string report;
    // A name that is no file name fails where it is written, never read.
    if (name.find('/') == std::string::npos && name.find('\0') == std::string::npos) {
        try {
            report = ReadListBytes(result_dir / name);
        } catch (const Error&) {
            report.clear();
        }
    }
    const bool ours = report.rfind(kHeader, 0) == 0 || report.rfind(kEarlierHeader, 0) == 0;
    if (!ours || report.back() != '\n')
        report = kHeader;
    std::vector<Visit> rows = ReadVisitsCsv(report, templates);
    // Rows read back are of the domain of the rows that follow them.
    for (Visit& row : rows)
        row.domain = visits.empty() ? 0 : visits.front().domain;
    // A report of an earlier version is written anew in today's columns.
    if (report.rfind(kHeader, 0) != 0)
        report = VisitsCsv(rows);
    report += VisitsCsv(visits).substr(kHeader.size());
    ReplaceFile(result_dir, name, report);
    rows.insert(rows.end(), visits.begin(), visits.end());
    return rows;
}

} // namespace quillet

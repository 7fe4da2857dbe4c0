#include "reports/visits_report.h"

#include "base/atomic_file.h"
#include "base/csv.h"
#include "base/error.h"
#include "base/utf.h"
#include "lists/string_list.h"

namespace quillet {

namespace {

// The columns after the sixth came later: whatever reads the first six
// keeps working.
constexpr std::string_view kHeader =
    "template,address,outcome,status,seconds,error,note,domain_shown,try\n";

} // namespace

std::string VisitsCsv(const std::vector<Visit>& visits) {
    std::string csv(kHeader);
    for (const auto& v : visits) {
        csv += CsvField(to_utf8(v.service_template)) + ',' + CsvField(to_utf8(v.address)) + ',' +
               OutcomeName(v.outcome) + ',' + (v.status > 0 ? std::to_string(v.status) : "") + ',' +
               SecondsText(v.seconds) + ',' + CsvField(to_utf8(v.error)) + ',' +
               CsvField(to_utf8(v.note)) + ',' + DomainShownName(v.domain_shown) + ',' +
               std::to_string(v.attempt) + '\n';
    }
    return csv;
}

std::string WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                              const std::vector<Visit>& visits) {
    std::string report = VisitsCsv(visits);
    ReplaceFile(result_dir, to_utf8(u"visits-" + domain + u".csv"), report);
    return report;
}

std::string AddToVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                              const std::vector<Visit>& visits) {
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
    if (report.rfind(kHeader, 0) != 0 || report.back() != '\n')
        report = kHeader;
    report += VisitsCsv(visits).substr(kHeader.size());
    ReplaceFile(result_dir, name, report);
    return report;
}

} // namespace quillet

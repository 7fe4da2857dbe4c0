#include "runs/visits_report.h"

#include "lists/atomic_file.h"
#include "lists/utf.h"
#include "runs/csv.h"

namespace quillet {

std::string VisitsCsv(const std::vector<Visit>& visits) {
    // The columns after the sixth came later: whatever reads the first six
    // keeps working.
    std::string csv = "template,address,outcome,status,seconds,error,note,domain_shown,try\n";
    for (const auto& v : visits) {
        csv += CsvField(to_utf8(v.service_template)) + ',' + CsvField(to_utf8(v.address)) + ',' +
               OutcomeName(v.outcome) + ',' + (v.status > 0 ? std::to_string(v.status) : "") + ',' +
               SecondsText(v.seconds) + ',' + CsvField(to_utf8(v.error)) + ',' +
               CsvField(to_utf8(v.note)) + ',' + DomainShownName(v.domain_shown) + ',' +
               std::to_string(v.attempt) + '\n';
    }
    return csv;
}

void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits) {
    ReplaceFile(result_dir, to_utf8(u"visits-" + domain + u".csv"), VisitsCsv(visits));
}

} // namespace quillet

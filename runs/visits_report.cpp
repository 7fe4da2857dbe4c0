#include "runs/visits_report.h"

#include "lists/atomic_file.h"
#include "lists/utf.h"

#include <charconv>

namespace quillet {

namespace {

// A field as RFC 4180 writes it: in quotes, with quotes doubled, where it
// holds a comma, a quote or a line break.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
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
    std::string csv = "template,address,outcome,status,seconds,error,note\n";
    for (const auto& v : visits) {
        // Not printf: the locale's decimal comma would split the field.
        char seconds[32];
        const auto end = std::to_chars(seconds, seconds + sizeof seconds - 1, v.seconds,
                                       std::chars_format::fixed, 3);
        *end.ptr = '\0';
        csv += csv_field(to_utf8(v.service_template)) + ',' + csv_field(to_utf8(v.address)) + ',' +
               OutcomeName(v.outcome) + ',' + (v.status > 0 ? std::to_string(v.status) : "") + ',' +
               seconds + ',' + csv_field(to_utf8(v.error)) + ',' + csv_field(to_utf8(v.note)) +
               '\n';
    }
    return csv;
}

void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits) {
    ReplaceFile(result_dir, to_utf8(u"visits-" + domain + u".csv"), VisitsCsv(visits));
}

} // namespace quillet

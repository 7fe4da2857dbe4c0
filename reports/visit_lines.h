// A visit as the command line prints it: a line of text, or a JSON object
// with the report's fields.
#pragma once

#include "engine/visit.h"

#include <string>
#include <string_view>

namespace quillet {

// A JSON string, quotes included; `text` is UTF-8.
std::string JsonString(std::string_view text);

// "2026-12-15T23:04:16 a.com https://a/site.ru loaded 200"; `time` is the
// clock time of its end, `domain` the run's domain it was for.
std::string VisitText(const Visit& visit, std::string_view time, std::u16string_view domain);

// {"time":…,"domain":…,"template":…,"address":…,"outcome":…,"status":…,
//  "seconds":…,"error":…,"note":…,"domain_shown":…,"try":…,"look":…,"page":…,
//  "link":…,"proxy":…}; the last four null where there is none
std::string VisitJson(const Visit& visit, std::string_view time, std::u16string_view domain);

// {"summary":…,"opened":…,"with_domain":…,"challenge":…,"blocked":…,
//  "http_error":…,"not_opened":…,
//  "stopped":…}
std::string SummaryJson(std::u16string_view summary, const VisitCounts& counts, bool stopped);

} // namespace quillet

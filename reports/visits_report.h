// result/visits-<domain>.csv: one row per visit of a domain.
#pragma once

#include "engine/visit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillet {

// The report: UTF-8, a header line, one row per visit, fields quoted as
// RFC 4180 says where they need it, LF line ends.
std::string VisitsCsv(const std::vector<Visit>& visits);

// Writes result/visits-<domain>.csv as the link lists are written: replaced
// whole, the same name rules and errors. Returns the report as written.
std::string WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                              const std::vector<Visit>& visits);

// The rows of `visits` added at the end of the domain's report as it stands
// (one written when the domain's first tries were done, before its second
// tries); a report that is not there, or not one of ours, gives way to one
// of just these rows. Returns the whole report as written.
std::string AddToVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                              const std::vector<Visit>& visits);

} // namespace quillet

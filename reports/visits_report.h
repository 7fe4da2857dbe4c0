// result/visits-<domain>.csv: one row per visit of a domain.
#pragma once

#include "engine/visit.h"
#include "lists/string_list.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The report: UTF-8, a header line, one row per visit, fields quoted as
// RFC 4180 says where they need it, LF line ends.
std::string VisitsCsv(const std::vector<Visit>& visits);

// The rows of a visits report (VisitsCsv's text) as visits, each given its
// place in `templates`, the list the run visited: a row takes the first
// place of its template that no row of the same try has taken, so that a
// list holding one template twice keeps its two places apart. A row whose
// template is not in the list gets a place past its end; a row that does
// not read is passed over.
std::vector<Visit> ReadVisitsCsv(std::string_view csv, const StringList& templates);

// Writes result/visits-<domain>.csv as the link lists are written: replaced
// whole, the same name rules and errors.
void WriteVisitsReport(const std::filesystem::path& result_dir, const std::u16string& domain,
                       const std::vector<Visit>& visits);

// The rows of `visits` added at the end of the domain's report as it stands
// (one written when the domain's first tries were done, before its second
// tries); a report that is not there, or not one of ours, gives way to one
// of just these rows. Returns the rows of the whole report: those it held,
// as ReadVisitsCsv reads them with `templates`, then `visits`.
std::vector<Visit> AddToVisitsReport(const std::filesystem::path& result_dir,
                                     const std::u16string& domain, const std::vector<Visit>& visits,
                                     const StringList& templates);

} // namespace quillet

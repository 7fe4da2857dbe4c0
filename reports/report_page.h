// result/report-<domain>.html: a domain's visits as a page, one card per
// row of its visits report, with a picture of each page the run took one of.
#pragma once

#include "engine/visit.h"
#include "lists/string_list.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The rows of a visits report (VisitsCsv's text) as visits, each given its
// place in `templates`, the list the run visited: a row takes the first
// place of its template that no row of the same try has taken, so that a
// list holding one template twice keeps its two places apart. A row whose
// template is not in the list gets a place past its end; a row that does
// not read is passed over.
std::vector<Visit> ReadVisitsCsv(std::string_view csv, const StringList& templates);

// The page. It needs nothing but itself and thumbs/<domain>/ beside it:
// its style is inline, it has no script, and it names no address of the
// network but the services', which only a click opens. `has_picture` says
// whether a visit's picture is there. The filters (domain shown, not
// shown, failed) work through the address's #fragment, without a script.
std::string ReportPage(const std::u16string& domain, const std::vector<Visit>& visits,
                       const std::string& made_at,
                       const std::function<bool(const Visit&)>& has_picture);

// Writes result/report-<domain>.html (replaced whole, as the visits report
// is) from the domain's visits report `csv`, naming the pictures that are
// in its thumbs folder now. `wall_now`: seconds since 1970.
void WriteReportPage(const std::filesystem::path& result_dir, const std::u16string& domain,
                     std::string_view csv, const StringList& templates, std::int64_t wall_now);

} // namespace quillet

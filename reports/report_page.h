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

// The page. It needs nothing but itself and thumbs/<domain>/ beside it:
// its style is inline, it has no script, and it names no address of the
// network but the services', which only a click opens. `has_picture` says
// whether a visit's picture is there. The filters (domain shown, not
// shown, failed) work through the address's #fragment, without a script.
std::string ReportPage(const std::u16string& domain, const std::vector<Visit>& visits,
                       const std::string& made_at,
                       const std::function<bool(const Visit&)>& has_picture);

// Writes result/report-<domain>.html (replaced whole, as the visits report
// is) of the domain's visits, the rows of its visits report, naming the
// pictures that are in its thumbs folder now. `wall_now`: seconds since
// 1970.
void WriteReportPage(const std::filesystem::path& result_dir, const std::u16string& domain,
                     const std::vector<Visit>& visits, std::int64_t wall_now);

} // namespace quillet

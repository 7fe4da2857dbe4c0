// Pieces of the program's report pages.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// `text` as HTML text or an attribute's value: & < > " ' as references.
std::string HtmlText(std::string_view text);

// `segment` as one segment of a relative address: every byte but the
// unreserved ones (letters, digits, - . _ ~) as %XX, so that a name with
// '#', '?' or '%' in it still names its file.
std::string PathSegment(std::string_view segment);

// An address a click may open from a report: http or https only, so that a
// template of another scheme ("javascript:") opens nothing.
bool OpensFromReport(std::string_view address);

// The style all report pages share.
extern const char* const kReportStyle;

} // namespace quillet

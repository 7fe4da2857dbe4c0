// The CSV of the program's reports: RFC 4180 fields, LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// A field as RFC 4180 writes it: in quotes, with quotes doubled, where it
// holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

// Seconds with three decimals and a decimal point, whatever the locale
// (printf would write the locale's comma, which splits a CSV field).
std::string SecondsText(double seconds);

// The records of a CSV text, each a list of fields; quoted fields may hold
// commas, quotes and line breaks. Lines end at LF or CR LF.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

} // namespace quillet

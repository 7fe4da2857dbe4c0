// The files of a result/ folder, with what differs from one run to the
// next left out: the seconds of the visits reports and their pages (a
// continued run does not take the time of an uninterrupted one), and the
// clock times of the services' last visits and of the pages. The databases are left out too: the
// services' history is compared as services.csv. Folders (a shard's) are no part of it.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace quillet::testing {

// The last visit is the seventh field; no field before it holds a comma in
// the tests' lists.
inline std::string WithoutLastVisits(const std::string& csv) {
    std::string out;
    for (std::size_t at = 0, end; (end = csv.find('\n', at)) != csv.npos; at = end + 1) {
        const std::string row = csv.substr(at, end - at);
        std::size_t comma = 0;
        for (int i = 0; i < 6; ++i)
            comma = row.find(',', comma) + 1;
        const std::size_t after = row.find(',', comma);
        out += row.substr(0, comma - 1) + (after == row.npos ? "" : row.substr(after)) + '\n';
    }
    return out;
}

// The seconds are the fifth field; no field before them holds a comma in
// the tests' lists.
inline std::string WithoutSeconds(const std::string& csv) {
    std::string out;
    for (std::size_t at = 0, end; (end = csv.find('\n', at)) != csv.npos; at = end + 1) {
        std::string row = csv.substr(at, end - at);
        std::size_t comma = 0;
        for (int i = 0; i < 4; ++i)
            comma = row.find(',', comma) + 1;
        out += row.substr(0, comma) + row.substr(row.find(',', comma)) + '\n';
    }
    return out;
}

// A report page without its clock times and seconds.
inline std::string WithoutTimes(const std::string& page) {
    static const std::regex times("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}|"
                                  "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:+-]+|[0-9]+\\.[0-9]{3} с");
    return std::regex_replace(page, times, "(time)");
}

inline std::map<std::string, std::string> ResultFiles(const std::filesystem::path& result_dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(result_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".sqlite") != std::string::npos || entry.is_directory())
            continue;
        std::string bytes = read_bytes(entry.path());
        if (name == "services.csv")
            bytes = WithoutLastVisits(bytes);
        else if (entry.path().extension() == ".csv")
            bytes = WithoutSeconds(bytes);
        else if (entry.path().extension() == ".html")
            bytes = WithoutTimes(bytes);
        files[name] = bytes;
    }
    return files;
}

} // namespace quillet::testing

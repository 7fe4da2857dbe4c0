#include "store/service_record.h"

#include "base/atomic_file.h"
#include "base/error.h"
#include "lists/raw_lines.h"
#include "store/service_database.h"

#include <algorithm>

namespace quillet {

void ServiceRecord::Load(const std::filesystem::path& result_dir) {
    if (auto kept = ReadServiceDatabase(result_dir / "services.sqlite")) {
        services_ = std::move(*kept);
        return;
    }
    // A folder of the versions before the database, or one whose database
    // was lost: services.csv was written from the same history.
    try {
        services_ = ParseServicesCsv(ReadListBytes(result_dir / "services.csv"));
    } catch (const Error&) {
        services_.clear(); // none yet
    }
}

void ServiceRecord::Record(const ServiceTally& tally, std::int64_t wall_now, std::uint32_t tick_now,
                           const std::filesystem::path& result_dir,
                           const std::filesystem::path& good_txt, const CodePage& code_page,
                           const std::string& merged) {
    if (tally.empty())
        return;
    const std::filesystem::path database = result_dir / "services.sqlite";
    if (merged.empty() || !ServiceDatabaseHolds(database, merged)) {
        tally.AddTo(services_, wall_now, tick_now);
        WriteServiceDatabase(database, services_, merged);
    }
    ReplaceFile(result_dir, "services.csv", ServicesCsv(services_));
    WriteWorkingList(result_dir, good_txt, code_page);
}

void ServiceRecord::WriteWorkingList(const std::filesystem::path& result_dir,
                                     const std::filesystem::path& good_txt,
                                     const CodePage& code_page) const {
    std::string bytes;
    StringList templates;
    try {
        bytes = ReadListBytes(good_txt);
        templates.LoadFromBytes(bytes, code_page);
    } catch (const Error&) {
        return; // no good.txt to copy: its own error comes where it is read
    }
    // Line i of the bytes is template i of the list.
    const RawLines raw = SplitRawLines(bytes);
    if (raw.lines.size() != templates.Count())
        return;
    std::string working = raw.mark;
    for (std::size_t i = 0; i < raw.lines.size(); ++i)
        if (!Stopped(templates[i]))
            working += raw.lines[i];
    ReplaceFile(result_dir, "good-working.txt", working + raw.rest);
}

bool ServiceRecord::Stopped(const std::u16string& service_template) const {
    const auto it = std::find_if(services_.begin(), services_.end(), [&](const ServiceHistory& s) {
        return s.service_template == service_template;
    });
    return it != services_.end() && StoppedWorking(*it);
}

std::size_t ServiceRecord::StoppedCount(const StringList& templates) const {
    return static_cast<std::size_t>(std::count_if(
        templates.begin(), templates.end(), [&](const std::u16string& t) { return Stopped(t); }));
}

} // namespace quillet

// The history of the program's services across runs: kept in
// result/services.sqlite, written out as result/services.csv, and the copy
// of good.txt without the services that have stopped working.
#pragma once

#include "lists/code_page.h"
#include "lists/string_list.h"
#include "store/service_history.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet {

// The history of the program's services, kept in result/services.sqlite
// and written out as result/services.csv.
class ServiceRecord {
public:
    // Reads result/services.sqlite, or where that is missing or cannot be
    // read, result/services.csv; neither is an empty history.
    void Load(const std::filesystem::path& result_dir);

    // Adds a run's visits to the database, writes services.csv anew
    // (replaced whole), then good-working.txt: `good_txt`'s bytes without the lines of the
    // services that stopped working, each kept line as it stood. Throws the
    // create error of a file that cannot be written.
    // `merged` names a run of shards whose visits these are: merged again,
    // they are not added twice.
    void Record(const ServiceTally& tally, std::int64_t wall_now, std::uint32_t tick_now,
                const std::filesystem::path& result_dir, const std::filesystem::path& good_txt,
                const CodePage& code_page, const std::string& merged = {});

    // How many of these templates have stopped working.
    std::size_t StoppedCount(const StringList& templates) const;
    const std::vector<ServiceHistory>& services() const { return services_; }

private:
    void WriteWorkingList(const std::filesystem::path& result_dir,
                          const std::filesystem::path& good_txt, const CodePage& code_page) const;
    bool Stopped(const std::u16string& service_template) const;

    std::vector<ServiceHistory> services_;
};

} // namespace quillet

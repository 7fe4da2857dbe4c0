// The services' history of given visits, as a run tallies and records them.
#pragma once

#include "store/service_history.h"
#include "store/service_record.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillet::testing {

// The visits, added to the histories as a run adds its tally.
inline void AddVisits(std::vector<ServiceHistory>& services, const std::vector<Visit>& visits,
                      std::int64_t wall_now, std::uint32_t tick_now) {
    ServiceTally tally;
    tally.Add(visits);
    tally.AddTo(services, wall_now, tick_now);
}

// The visits recorded as a run's tally is.
inline void RecordVisits(ServiceRecord& record, const std::vector<Visit>& visits,
                         std::int64_t wall_now, std::uint32_t tick_now,
                         const std::filesystem::path& result_dir,
                         const std::filesystem::path& good_txt, const CodePage& code_page) {
    ServiceTally tally;
    tally.Add(visits);
    record.Record(tally, wall_now, tick_now, result_dir, good_txt, code_page);
}

} // namespace quillet::testing

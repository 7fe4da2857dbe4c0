// result/services.html: the services' history as a page.
#pragma once

#include "store/service_history.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet {

// One row per service, those that have stopped working first, each with
// its latest outcomes as coloured squares. The outcomes of the run that
// `tally` holds link to their cards in that run's domain reports (`domains`
// names the run's domains by place); older ones have no report to go to.
std::string ServicesPage(const std::vector<ServiceHistory>& services, const ServiceTally& tally,
                         const std::vector<std::u16string>& domains, const std::string& made_at);

// Writes result/services.html, replaced whole. `wall_now`: seconds since 1970.
void WriteServicesPage(const std::filesystem::path& result_dir,
                       const std::vector<ServiceHistory>& services, const ServiceTally& tally,
                       const std::vector<std::u16string>& domains, std::int64_t wall_now);

} // namespace quillet

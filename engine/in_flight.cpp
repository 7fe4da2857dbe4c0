#include "engine/in_flight.h"

#include <algorithm>

namespace quillet {

std::optional<InFlight::Request> InFlight::End(const VisitPair& pair) {
    const auto found = std::find_if(out_.begin(), out_.end(), [&](const Request& r) {
        return r.pair.domain == pair.domain && r.pair.service == pair.service &&
               r.pair.attempt == pair.attempt;
    });
    if (found == out_.end())
        return std::nullopt;
    Request ended = std::move(*found);
    out_.erase(found);
    return ended;
}

} // namespace quillet

// A (domain, service) pair of a run: as a lane visits it, and as the
// schedule's pieces order it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace quillet {

struct VisitPair {
    std::size_t domain = 0;
    std::size_t service = 0; // the template's place in the list
    int attempt = 1;         // 2 for a second try
};

// Ordered as the run goes: domain by domain, each in list order.
struct PairKey {
    std::size_t domain = 0;
    std::size_t service = 0; // the template's place in the list
    friend auto operator<=>(const PairKey&, const PairKey&) = default;
};

// The schedule's pieces name their lines, candidates and texts by number,
// so that what refers to one stays small and valid as the others grow;
// this one names none.
inline constexpr std::uint32_t kNoId = static_cast<std::uint32_t>(-1);

} // namespace quillet

// Pages that look alike, grouped: one bot check seen at many services is
// one group, however many cards it has.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet {

// Two looks this many bits apart or fewer are of pages that look alike.
inline constexpr int kAlikeBits = 10;

// How many bits two looks differ in.
int LookDistance(std::uint64_t a, std::uint64_t b);

// Every visit in one group, the groups in the order of their first visit:
// a loaded page with a look joins the first group whose first page's look
// is within kAlikeBits of its own; any other visit stands alone. Each group
// lists the places of its visits in `visits`, in order.
std::vector<std::vector<std::size_t>> GroupsByLook(const std::vector<Visit>& visits);

} // namespace quillet

// The progress line's estimate of the time a run has left, and its summary.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// Seconds a run still needs for `remaining` visits: each takes the pause, or
// the time its page takes where that is longer (the single-site run's next
// tick then comes a whole period later: `on_rhythm`).
double SecondsLeft(std::size_t remaining, double pause_seconds, double average_page_seconds,
                   bool on_rhythm);

// The summary of what `counts` counted (see texts::Summary).
std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts);

} // namespace quillet

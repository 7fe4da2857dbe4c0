/*
 * Works out the figures for a run's progress line, without keeping any state between calls.
 */
#include "reports/progress.h"

#include "texts/run_texts.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillet {

double SecondsLeft(std::size_t remaining, double pause_seconds, double average_page_seconds,
                   bool on_rhythm) {
    double each = std::max(pause_seconds, average_page_seconds);
    // On a rhythm a late page waits for the next tick: with a pause of 10 and pages of 12 seconds,
    // ceil(1.2) * 10 makes 20 per visit. The test for a pause above 0 keeps the division from a
    // zero divisor.
    if (on_rhythm && pause_seconds > 0 && average_page_seconds > pause_seconds)
        each = std::ceil(average_page_seconds / pause_seconds) * pause_seconds;
    return static_cast<double>(remaining) * each;
}

std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts) {
    // An unchecked domain is passed as nullopt, which stays distinct from a checked domain found
    // on 0 pages.
    return texts::Summary(lead, counts.opened,
                          counts.domain_checked ? std::optional(counts.with_domain) : std::nullopt,
                          counts.challenge, counts.blocked, counts.http_error, counts.not_opened);
}

} // namespace quillet

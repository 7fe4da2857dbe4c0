// The progress line's texts and the estimate of the time a run has left.
#pragma once

#include "engine/visit.h"
#include "texts/counts.h"

#include <cstddef>
#include <string>

namespace quillet {

// Seconds a run still needs for `remaining` visits: each takes the pause, or
// the time its page takes where that is longer (the single-site run's next
// tick then comes a whole period later: `on_rhythm`).
double SecondsLeft(std::size_t remaining, double pause_seconds, double average_page_seconds,
                   bool on_rhythm);

// "осталось ≈ 1 ч 12 мин", "осталось ≈ 5 мин", "осталось ≈ 40 с".
std::u16string TimeLeftText(double seconds);

// While no run is on: "good.txt: 312 сервисов", and where some have stopped
// working "good.txt: 312 сервисов, 41 не работают".
std::u16string ListInUseText(std::u16string_view list_name, std::size_t services,
                             std::size_t stopped = 0);

// "готово: 287 открыто (241 с доменом), 9 с ошибкой HTTP, 4 не открылись";
// the pages with the domain where pages were looked at for it.
std::u16string SummaryText(std::u16string_view lead, const VisitCounts& counts);

} // namespace quillet

// The progress line's texts and the estimate of the time a run has left.
#pragma once

#include "runs/visit.h"

#include <cstddef>
#include <string>

namespace quillet {

// A count in decimal digits.
std::u16string NumberText(std::size_t n);

// A count with its digits in groups of three, a no-break space between:
// "2 512".
std::u16string GroupedNumberText(std::size_t n);

// The form Russian gives a noun after a count: 1 сервис, 2 сервиса, 5
// сервисов.
std::u16string_view NounFor(std::size_t n, std::u16string_view one, std::u16string_view few,
                            std::u16string_view many);

// "1 сервис", "2 сервиса", "5 сервисов": a count with its noun in the form
// Russian gives that number.
std::u16string CountWithNoun(std::size_t n, std::u16string_view one, std::u16string_view few,
                             std::u16string_view many);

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

// Counts as the program writes them for people: digits, groups of three,
// and the form Russian gives a noun after a number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::texts {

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

} // namespace quillet::texts

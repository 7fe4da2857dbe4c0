#include "texts/counts.h"

namespace quillet::texts {

std::u16string NumberText(std::size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string GroupedNumberText(std::size_t n) {
    const std::u16string digits = NumberText(n);
    std::u16string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u'\u00A0';
        grouped += digits[i];
    }
    return grouped;
}

std::u16string_view NounFor(std::size_t n, std::u16string_view one, std::u16string_view few,
                            std::u16string_view many) {
    const std::size_t last = n % 10;
    const std::size_t last_two = n % 100;
    return last == 1 && last_two != 11                                  ? one
           : last >= 2 && last <= 4 && (last_two < 12 || last_two > 14) ? few
                                                                        : many;
}

std::u16string CountWithNoun(std::size_t n, std::u16string_view one, std::u16string_view few,
                             std::u16string_view many) {
    return NumberText(n) + u" " + std::u16string(NounFor(n, one, few, many));
}

} // namespace quillet::texts

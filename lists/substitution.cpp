#include "lists/substitution.h"

#include <glib.h>

#include <vector>

namespace quillet {

namespace {

std::u16string replace_at(std::u16string_view text, std::u16string_view haystack,
                          std::u16string_view needle, std::u16string_view replacement) {
    if (text.empty() || needle.empty())
        return std::u16string(text);
    std::vector<std::size_t> found;
    for (std::size_t at = haystack.find(needle); at != std::u16string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        found.push_back(at);
    if (found.empty())
        return std::u16string(text);

    std::u16string result;
    result.reserve(text.size() + found.size() * replacement.size() - found.size() * needle.size());
    std::size_t copied = 0;
    for (const std::size_t at : found) {
        result.append(text.substr(copied, at - copied));
        result.append(replacement);
        copied = at + needle.size();
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace

std::u16string UpperCaseUnits(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& unit : upper) {
        if (unit < 0x80) {
            if (unit >= u'a' && unit <= u'z')
                unit = static_cast<char16_t>(unit - (u'a' - u'A'));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue; // half of a pair: no case of its own
        const gunichar mapped = g_unichar_toupper(unit);
        if (mapped <= 0xFFFF)
            unit = static_cast<char16_t>(mapped);
    }
    return upper;
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view pattern,
                          std::u16string_view replacement) {
    return replace_at(text, text, pattern, replacement);
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view text, std::u16string_view pattern,
                                    std::u16string_view replacement) {
    if (text.empty() || pattern.empty())
        return std::u16string(text);
    return replace_at(text, UpperCaseUnits(text), UpperCaseUnits(pattern), replacement);
}

std::u16string BrowserSubstitution(std::u16string_view service_template,
                                   std::u16string_view domain) {
    return ReplaceAll(service_template, kPlaceholder, domain);
}

std::u16string LinkListSubstitution(std::u16string_view service_template,
                                    std::u16string_view domain) {
    return ReplaceAllIgnoreCase(service_template, kPlaceholder, domain);
}

std::u16string TrimAddress(std::u16string_view address) {
    const auto blank = [](char16_t c) { return c <= 0x20; };
    std::size_t first = 0;
    std::size_t last = address.size();
    while (first < last && blank(address[first]))
        ++first;
    while (last > first && blank(address[last - 1]))
        --last;
    return std::u16string(address.substr(first, last - first));
}

} // namespace quillet

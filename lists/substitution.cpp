#include "lists/substitution.h"

#include "base/utf.h"

#include <glib.h>

#include <memory>

namespace quillet {

std::u16string UpperCaseUnits(std::u16string_view text) {
    std::u16string upper(text);
    UpperCaseUnitsInPlace(upper);
    return upper;
}

void UpperCaseUnitsInPlace(std::u16string& upper) {
    for (char16_t& unit : upper) {
        if (unit < 0x80) {
            if (unit >= u'a' && unit <= u'z')
                unit = static_cast<char16_t>(unit - (u'a' - u'A'));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            continue; // half of a pair: no case of its own
        // A capital beyond 0xFFFF would need two units and shift every later position, so such a
        // unit stays as it is.
        const gunichar mapped = g_unichar_toupper(unit);
        if (mapped <= 0xFFFF)
            unit = static_cast<char16_t>(mapped);
    }
}

// The pieces are views into `text`, which must outlive them. There is one more piece than there
// are matches, so the result is never empty; join counts on that.
std::vector<std::u16string_view> SplitAtOccurrences(std::u16string_view text,
                                                    std::u16string_view pattern, bool ignore_case) {
    std::vector<std::u16string_view> pieces;
    // An empty pattern would match at `copied` again and again, and the loop below would never
    // end.
    if (text.empty() || pattern.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // Upper-casing keeps every unit in its place, so positions found in the
    // copy are positions in the text.
    const std::u16string upper_text = ignore_case ? UpperCaseUnits(text) : std::u16string();
    const std::u16string upper_pattern = ignore_case ? UpperCaseUnits(pattern) : std::u16string();
    const std::u16string_view haystack = ignore_case ? std::u16string_view(upper_text) : text;
    const std::u16string_view needle = ignore_case ? std::u16string_view(upper_pattern) : pattern;
    std::size_t copied = 0;
    // Each search starts behind the last match, so matches never overlap: "aaa" cut at "aa" gives
    // "" and "a".
    for (std::size_t at = haystack.find(needle); at != std::u16string_view::npos;
         at = haystack.find(needle, copied)) {
        pieces.push_back(text.substr(copied, at - copied));
        copied = at + needle.size();
    }
    pieces.push_back(text.substr(copied));
    return pieces;
}

namespace {

// Needs at least one piece: with none, the size would wrap around and front() would be undefined.
std::u16string join(const std::vector<std::u16string_view>& pieces, std::u16string_view between) {
    std::size_t size = (pieces.size() - 1) * between.size();
    for (const auto piece : pieces)
        size += piece.size();
    std::u16string out;
    out.reserve(size);
    out.append(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        out.append(between);
        out.append(pieces[i]);
    }
    return out;
}

} // namespace

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view pattern,
                          std::u16string_view replacement) {
    return join(SplitAtOccurrences(text, pattern, false), replacement);
}

std::u16string ReplaceAllIgnoreCase(std::u16string_view text, std::u16string_view pattern,
                                    std::u16string_view replacement) {
    return join(SplitAtOccurrences(text, pattern, true), replacement);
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
    // Control characters count as blanks too; a no-break space (0xA0) does not.
    const auto blank = [](char16_t c) { return c <= 0x20; };
    std::size_t first = 0;
    std::size_t last = address.size();
    while (first < last && blank(address[first]))
        ++first;
    while (last > first && blank(address[last - 1]))
        --last;
    return std::u16string(address.substr(first, last - first));
}

std::string AddressHost(std::u16string_view address) {
    const std::string text = to_utf8(TrimAddress(address));
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return {};
    const char* host = g_uri_get_host(uri);
    // The host belongs to `uri`, so the lower-cased copy must be made before the unref. Only ASCII
    // letters change.
    std::unique_ptr<gchar, decltype(&g_free)> lower(host ? g_ascii_strdown(host, -1) : nullptr,
                                                    &g_free);
    g_uri_unref(uri);
    return lower ? std::string(lower.get()) : std::string();
}

} // namespace quillet

// The rules a page's kind is told by (engine/page_kind.h), as a table: each
// row names the kind it tells, its signal (the status, a title or text
// phrase, a vendor's marker, the amount of text) and what else must hold.
// The table is engine/page_rules_table.cpp; a new vendor is a row there, a
// sign in browser/check_markers.h or a phrase in texts/page_phrases.h.
#pragma once

#include "browser/page_signals.h"
#include "engine/page_kind.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quillet::page_rules {

enum class Signal : std::uint8_t { Status, Title, Text, Marker, Amount };

// What must hold beside the signal, all of it, for a row to count.
enum When : unsigned {
    kAlways = 0,
    // The visible text is at most kShortText characters: a page of its own
    // message, not an article or a thread that talks about one.
    kShort = 1u << 0,
    // At most kModestText: a page a vendor's own elements make one of its
    // checks, explanations and all.
    kModest = 1u << 8,
    // The title is the phrase, with at most kTitleBeside characters beside
    // it (the site's name), not a headline that quotes it.
    kWhole = 1u << 9,
    // The status is 400 or above: the page is no content whatever it says,
    // and its words only tell which failure it is.
    kErrorStatus = 1u << 10,
    // The phrase stands within the first kHeadText characters of the text,
    // where a page's message is.
    kHead = 1u << 1,
    kNoText = 1u << 2, // no visible text at all
    kFlat = 1u << 3,   // the page's drawn frame is one colour
    // The marker sits on no form (or box) with inputs of its own: a check
    // another site's form carries is no check of this visitor.
    kFree = 1u << 4,
    kWide = 1u << 5, // the marker takes kWideShare of the visible page or more
    // Said by ordinary pages too: it counts only beside a sign of another
    // signal for the same kind.
    kAmbiguous = 1u << 6,
    // Decides even on a page that shows the domain. Any other row needs a
    // sign of another signal beside it there: a working page that shows its
    // result can carry a captcha, or talk of one.
    kEvenShown = 1u << 7,
};

inline constexpr std::int32_t kShortText = 600;
inline constexpr std::int32_t kModestText = 1'500;
inline constexpr std::size_t kTitleBeside = 40;
inline constexpr std::size_t kHeadText = 300;
inline constexpr double kWideShare = 0.3;

struct Rule {
    PageKind kind;
    Signal signal;
    unsigned when = kAlways;
    int status_from = 0, status_to = 0;           // Status: the statuses it names
    std::span<const std::u16string_view> phrases; // Title, Text: any of them
    MarkerRole role = MarkerRole::Check;          // Marker: a sign of this role
    // Title, Text: the row does not count where the title or the text holds
    // any of these, which say the phrase means something else.
    std::span<const std::u16string_view> unless = {};
};

std::span<const Rule> Rules();

} // namespace quillet::page_rules

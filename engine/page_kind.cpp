#include "engine/page_kind.h"

#include "engine/page_rules.h"

#include <algorithm>
#include <bit>
#include <string>

namespace quillet {

namespace {

using page_rules::Rule;
using page_rules::Signal;

constexpr const char* kKindNames[] = {"content", "challenge", "blocked", "error", "blank"};
constexpr const char* kLinkNames[] = {"", "follow", "nofollow"};

// The spellings a phrase is written without: "ё" as "е", a typographic
// apostrophe as "'", an ellipsis as three dots.
std::u16string Plain(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u'\u0451')   // yo
            out += u'\u0435'; // ye
        else if (c == u'\u2019' || c == u'\u02bc')
            out += u'\'';
        else if (c == u'\u2026')
            out += u"...";
        else
            out += c;
    }
    return out;
}

// A page as the rules look at it.
struct Page {
    int status;
    const PageSignals& signals;
    bool shown;
    bool flat;
    std::u16string title, text;
};

// A letter or digit of the languages the phrases are in: what a phrase may
// not run on into, so that "not a bot" is not read in "not a bottleneck"
// nor "server error" in "no server errors".
bool WordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
           (c >= u'\u00c0' && c <= u'\u024f' && c != u'\u00d7' && c != u'\u00f7') ||
           (c >= u'\u0400' && c <= u'\u04ff');
}

// The phrase stands in `text` as words of their own, first at or after
// `from`; npos where it does not.
std::size_t FindWords(const std::u16string& text, std::u16string_view phrase, std::size_t from) {
    for (std::size_t at = text.find(phrase, from); at != std::u16string::npos;
         at = text.find(phrase, at + 1)) {
        const std::size_t end = at + phrase.size();
        const bool starts = at == 0 || !WordChar(phrase.front()) || !WordChar(text[at - 1]);
        const bool ends = end == text.size() || !WordChar(phrase.back()) || !WordChar(text[end]);
        if (starts && ends)
            return at;
    }
    return std::u16string::npos;
}

// Any of the phrases stands in `text` before `within`, and where `whole`,
// the text has at most kTitleBeside characters beside it.
bool AnyIn(const std::u16string& text, std::span<const std::u16string_view> phrases,
           std::size_t within, bool whole) {
    return std::any_of(phrases.begin(), phrases.end(), [&](std::u16string_view phrase) {
        const auto at = FindWords(text, phrase, 0);
        return at != std::u16string::npos && at < within &&
               (!whole || text.size() <= phrase.size() + page_rules::kTitleBeside);
    });
}

bool MarkerCounts(const Rule& rule, const FoundMarker& marker) {
    return marker.role == rule.role && (!(rule.when & page_rules::kFree) || !marker.in_own_form) &&
           (!(rule.when & page_rules::kWide) || marker.share >= page_rules::kWideShare);
}

// The row's signal is there, and what else it asks for holds.
bool Counts(const Rule& rule, const Page& page) {
    const std::int32_t length = page.signals.text_length;
    if ((rule.when & page_rules::kShort) && length > page_rules::kShortText)
        return false;
    if ((rule.when & page_rules::kModest) && length > page_rules::kModestText)
        return false;
    if ((rule.when & page_rules::kNoText) && length > 0)
        return false;
    if ((rule.when & page_rules::kFlat) && !page.flat)
        return false;
    if ((rule.when & page_rules::kErrorStatus) && page.status < 400)
        return false;
    if (AnyIn(page.title, rule.unless, std::u16string::npos, false) ||
        AnyIn(page.text, rule.unless, std::u16string::npos, false))
        return false;
    switch (rule.signal) {
    case Signal::Status:
        return page.status >= rule.status_from && page.status <= rule.status_to;
    case Signal::Title:
        return AnyIn(page.title, rule.phrases, std::u16string::npos,
                     rule.when & page_rules::kWhole);
    case Signal::Text:
        return AnyIn(page.text, rule.phrases,
                     rule.when & page_rules::kHead ? page_rules::kHeadText : std::u16string::npos,
                     false);
    case Signal::Marker:
        return std::any_of(page.signals.markers.begin(), page.signals.markers.end(),
                           [&](const FoundMarker& m) { return MarkerCounts(rule, m); });
    case Signal::Amount:
        return true;
    }
    return false;
}

// A row that counts decides the kind, unless it is ambiguous or the page
// shows the domain (and the row is not one that decides even then). Such a
// row decides it with a row of another signal beside it, one of the two
// not ambiguous: two things ordinary pages say too make no check.
bool Decided(PageKind kind, const Page& page) {
    unsigned signals = 0, plain = 0;
    for (const Rule& rule : page_rules::Rules()) {
        if (rule.kind != kind || !Counts(rule, page))
            continue;
        const bool ambiguous = rule.when & page_rules::kAmbiguous;
        if (!ambiguous && (!page.shown || (rule.when & page_rules::kEvenShown)))
            return true;
        const unsigned signal = 1u << static_cast<unsigned>(rule.signal);
        signals |= signal;
        if (!ambiguous)
            plain |= signal;
    }
    return std::popcount(signals) >= 2 && plain != 0;
}

} // namespace

const char* PageKindName(PageKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<PageKind> PageKindNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == name)
            return static_cast<PageKind>(i);
    return std::nullopt;
}

const char* DomainLinkName(DomainLink link) {
    return kLinkNames[static_cast<std::size_t>(link)];
}

std::optional<DomainLink> DomainLinkNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kLinkNames); ++i)
        if (kLinkNames[i] == name)
            return static_cast<DomainLink>(i);
    return std::nullopt;
}

PageKind KindOfStatus(int http_status) {
    switch (http_status) {
    case 401:
    case 403:
    case 429:
    case 451:
        return PageKind::Blocked;
    default:
        return http_status >= 400 ? PageKind::Error : PageKind::Content;
    }
}

PageKind KindOf(int http_status, const PageSignals& signals, PageShows shows, bool flat) {
    const Page page{
        http_status,        signals, shows == PageShows::Yes, flat, Plain(signals.title),
        Plain(signals.text)};
    for (const PageKind kind :
         {PageKind::Challenge, PageKind::Blocked, PageKind::Error, PageKind::Blank})
        if (Decided(kind, page))
            return kind;
    return PageKind::Content;
}

DomainLink LinkOf(const PageSignals& signals) {
    if (signals.domain_links <= 0)
        return DomainLink::None;
    if (signals.robots_nofollow || signals.nofollow_links >= signals.domain_links)
        return DomainLink::NoFollow;
    return DomainLink::Follow;
}

} // namespace quillet

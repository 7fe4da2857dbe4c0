// The page-kind rules. Kinds are decided in the order challenge, blocked,
// error, blank; a page none of whose rows counts is content.
#include "engine/page_rules.h"
#include "texts/page_phrases.h"

namespace quillet::page_rules {

namespace {

constexpr Rule Status(PageKind kind, int from, int to) {
    return {kind, Signal::Status, kEvenShown, from, to, {}, {}};
}
using Phrases = std::span<const std::u16string_view>;
constexpr Rule Title(PageKind kind, Phrases phrases, unsigned when, Phrases unless = {}) {
    return {kind, Signal::Title, when, 0, 0, phrases, {}, unless};
}
constexpr Rule Text(PageKind kind, Phrases phrases, unsigned when, Phrases unless = {}) {
    return {kind, Signal::Text, when, 0, 0, phrases, {}, unless};
}
constexpr Rule Marker(PageKind kind, MarkerRole role, unsigned when) {
    return {kind, Signal::Marker, when, 0, 0, {}, role};
}
constexpr Rule Amount(PageKind kind, unsigned when) {
    return {kind, Signal::Amount, when, 0, 0, {}, {}};
}

constexpr PageKind kChallenge = PageKind::Challenge;
constexpr PageKind kBlocked = PageKind::Blocked;
constexpr PageKind kError = PageKind::Error;
constexpr PageKind kBlank = PageKind::Blank;

constexpr Rule kRules[] = {
    // A bot check: its page's own elements, options and scripts; a captcha
    // on no form of the page's own, or over a good part of it; a vendor's
    // script on a page with nothing to see; what checks say. A check's
    // title counts on a longer page where the status says it is none.
    Marker(kChallenge, MarkerRole::Check, kModest),
    Marker(kChallenge, MarkerRole::Widget, kShort | kFree | kAmbiguous),
    Marker(kChallenge, MarkerRole::Widget, kWide),
    Marker(kChallenge, MarkerRole::Sensor, kNoText | kFlat),
    Title(kChallenge, texts::kCheckTitles, kShort | kWhole),
    Title(kChallenge, texts::kCheckTitles, kModest | kWhole | kErrorStatus),
    Title(kChallenge, texts::kCheckTitlesAmbiguous, kShort | kWhole | kAmbiguous),
    Text(kChallenge, texts::kCheckTexts, kShort),
    Text(kChallenge, texts::kCheckTextsAmbiguous, kShort | kAmbiguous),
    // A refusal: by its status, or a page whose message is one.
    Status(kBlocked, 401, 401),
    Status(kBlocked, 403, 403),
    Status(kBlocked, 429, 429),
    Status(kBlocked, 451, 451),
    Title(kBlocked, texts::kRefusals, kShort | kWhole, texts::kFailuresLikeRefusals),
    Text(kBlocked, texts::kRefusals, kShort | kHead, texts::kFailuresLikeRefusals),
    Title(kBlocked, texts::kRefusals, kModest | kErrorStatus, texts::kFailuresLikeRefusals),
    Text(kBlocked, texts::kRefusals, kModest | kHead | kErrorStatus, texts::kFailuresLikeRefusals),
    // The service's failure: any other error status, or a page whose
    // message is one.
    Status(kError, 400, 599),
    Title(kError, texts::kFailures, kShort | kWhole),
    Text(kError, texts::kFailures, kShort | kHead),
    // Next to nothing to see.
    Amount(kBlank, kNoText | kFlat),
};

} // namespace

std::span<const Rule> Rules() {
    return kRules;
}

} // namespace quillet::page_rules

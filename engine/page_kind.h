// What a loaded page was, as a visitor would put it: a bot check, a
// refusal, the service's own error, next to nothing, or content; and
// whether it links to the domain. Told from the page's status and what its
// reading found (browser/page_signals.h), by the rules of
// engine/page_rules_table.cpp.
#pragma once

#include "browser/browser.h"
#include "browser/page_signals.h"

#include <optional>
#include <string_view>

namespace quillet {

// In the order they are decided: a page that is a bot check is that
// whatever else it is, and so on down.
enum class PageKind {
    Content,   // everything else, whether or not it shows the domain
    Challenge, // a captcha or a bot check between the visitor and the service
    Blocked,   // the service refuses this visitor
    Error,     // the service failed
    Blank,     // no readable text, and one colour
};

enum class DomainLink {
    None,     // no link to the domain
    Follow,   // a link search engines follow
    NoFollow, // links only with rel nofollow, ugc or sponsored, or robots nofollow
};

// The words of the reports: "content", "challenge", "blocked", "error",
// "blank"; "follow", "nofollow", or "" for no link. And back: none for any
// other word.
const char* PageKindName(PageKind kind);
std::optional<PageKind> PageKindNamed(std::string_view name);
const char* DomainLinkName(DomainLink link);
std::optional<DomainLink> DomainLinkNamed(std::string_view name);

// The kind a page's status alone gives, for a page that could not be read:
// 401, 403, 429 and 451 refuse the visitor, any other 400 or above is the
// service's failure.
PageKind KindOfStatus(int http_status);

// A page of this kind has not done its service's job, whatever its status.
inline bool KindFails(PageKind kind) {
    return kind == PageKind::Challenge || kind == PageKind::Blocked || kind == PageKind::Blank;
}

// The kind of a loaded page of HTTP status `http_status` (0 where none),
// whose reading found `signals` and answered `shows` for the domain;
// `flat` where the page's drawn frame is one colour.
PageKind KindOf(int http_status, const PageSignals& signals, PageShows shows, bool flat);

// Whether the page links to the domain: a link to it or a subdomain of it,
// followed unless every such link says nofollow (or ugc, sponsored) or the
// page's robots say nofollow.
DomainLink LinkOf(const PageSignals& signals);

} // namespace quillet

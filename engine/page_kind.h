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

// The names the visits report writes: "content", "challenge", "blocked",
// "error", "blank"; "follow", "nofollow", and "" for no link.
std::string_view KindName(PageKind kind);
std::optional<PageKind> ParseKind(std::string_view name);
std::string_view LinkName(DomainLink link);
std::optional<DomainLink> ParseLink(std::string_view name);

// The kind of a loaded page of HTTP status `http_status` (0 where none),
// whose reading found `signals` and answered `shows` for the domain;
// `flat` where the page's drawn frame is one colour.
PageKind KindOf(int http_status, const PageSignals& signals, PageShows shows, bool flat);

// Whether the page links to the domain: a link to it or a subdomain of it,
// followed unless every such link says nofollow (or ugc, sponsored) or the
// page's robots say nofollow.
DomainLink LinkOf(const PageSignals& signals);

} // namespace quillet

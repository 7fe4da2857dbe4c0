// What a loaded page showed the visitor, and whether it links to the
// domain: the verdicts the reports and the services' history go by.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class PageKind {
    Content,   // whatever the service shows, the domain or not
    Challenge, // a captcha or a bot check stands between the visitor and the service
    Blocked,   // the service refuses this visitor
    Error,     // the service failed
    Blank,     // next to nothing to see
};

// Whether the page holds a link to the domain (or a subdomain of it), and
// whether search engines are told to follow it.
enum class DomainLink { None, Follow, NoFollow };

// The words of the reports: "content", "challenge", "blocked", "error",
// "blank"; "follow", "nofollow", or "" for no link. And back: none for any
// other word.
const char* PageKindName(PageKind kind);
std::optional<PageKind> PageKindNamed(std::string_view name);
const char* DomainLinkName(DomainLink link);
std::optional<DomainLink> DomainLinkNamed(std::string_view name);

// The kind a page's status alone gives: 401, 403, 429 and 451 refuse the
// visitor, any other 400 or above is the service's failure.
PageKind KindOfStatus(int http_status);

// A page of this kind has not done its service's job, whatever its status.
inline bool KindFails(PageKind kind) {
    return kind == PageKind::Challenge || kind == PageKind::Blocked || kind == PageKind::Blank;
}

} // namespace quillet

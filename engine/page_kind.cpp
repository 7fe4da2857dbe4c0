#include "engine/page_kind.h"

namespace quillet {

namespace {

constexpr PageKind kKinds[] = {PageKind::Content, PageKind::Challenge, PageKind::Blocked,
                               PageKind::Error, PageKind::Blank};
constexpr DomainLink kLinks[] = {DomainLink::None, DomainLink::Follow, DomainLink::NoFollow};

} // namespace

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

const char* PageKindName(PageKind kind) {
    switch (kind) {
    case PageKind::Content:
        break;
    case PageKind::Challenge:
        return "challenge";
    case PageKind::Blocked:
        return "blocked";
    case PageKind::Error:
        return "error";
    case PageKind::Blank:
        return "blank";
    }
    return "content";
}

std::optional<PageKind> PageKindNamed(std::string_view name) {
    for (const PageKind kind : kKinds)
        if (name == PageKindName(kind))
            return kind;
    return std::nullopt;
}

const char* DomainLinkName(DomainLink link) {
    switch (link) {
    case DomainLink::None:
        break;
    case DomainLink::Follow:
        return "follow";
    case DomainLink::NoFollow:
        return "nofollow";
    }
    return "";
}

std::optional<DomainLink> DomainLinkNamed(std::string_view name) {
    for (const DomainLink link : kLinks)
        if (name == DomainLinkName(link))
            return link;
    return std::nullopt;
}

} // namespace quillet

/*
 * Turns one visit into the HTML of its card, built up as a string from top to bottom: class list
 * and id, picture or the reason there is none, then the text lines. Small helpers choose the
 * wording and the class words from the visit's outcome, page kind and link. The visit's own
 * strings are escaped on their way into the markup, while fixed texts and numbers go in directly.
 * The page kind decides both a class of the card and its mark, so the two agree.
 */
#include "reports/report_card.h"

#include "base/csv.h"
#include "base/utf.h"
#include "browser/browser.h"
#include "lists/substitution.h"
#include "reports/html.h"
#include "reports/thumbnails.h"
#include "texts/report_texts.h"

#include <string_view>

namespace quillet {

namespace {

// The outcome as a card says it.
std::string OutcomeText(const Visit& v) {
    switch (v.outcome) {
    case VisitOutcome::Loaded:
        // The HTTP part needs a status above 0; a loaded page without one gets the plain text.
        return v.status > 0
                   ? std::string(texts::kPageOpened) + " · HTTP " + std::to_string(v.status)
                   : std::string(texts::kPageOpened);
    case VisitOutcome::Failed:
        return std::string(texts::kPageFailed);
    case VisitOutcome::Timeout:
        return std::string(texts::kPageTimedOut);
    case VisitOutcome::Replaced:
        return std::string(texts::kPageReplaced);
    case VisitOutcome::Stopped:
        return std::string(texts::kPageStopped);
    // Pending leaves the switch and gives an empty text. There is no default case, so a compiler
    // that warns about unhandled enum values can point to this switch when an outcome is added.
    case VisitOutcome::Pending:
        break;
    }
    return {};
}

// The card's class for `domain_shown`: its word in the report, "unread"
// for a page not looked at.
const char* MarkClass(PageShows shows) {
    return shows == PageShows::NotAsked ? "unread" : DomainShownName(shows);
}

std::string_view MarkText(PageShows shows) {
    switch (shows) {
    case PageShows::Yes:
        return texts::kDomainShown;
    case PageShows::No:
        return texts::kDomainNotShown;
    case PageShows::Unknown:
        return texts::kPageUnread;
    case PageShows::NotAsked:
        break;
    }
    return texts::kPageNotLookedAt;
}

std::string Html(const std::u16string& text) {
    return HtmlText(to_utf8(text));
}

std::string_view KindText(PageKind kind) {
    switch (kind) {
    case PageKind::Challenge:
        return texts::kKindChallenge;
    case PageKind::Blocked:
        return texts::kKindBlocked;
    case PageKind::Error:
        return texts::kKindError;
    case PageKind::Blank:
        return texts::kKindBlank;
    case PageKind::Content:
        break;
    }
    return {};
}

// The card's mark: what the page showed, where it was no page of the
// service's own, else whether it showed the domain.
std::string Mark(const Visit& v) {
    // KindClass gives a non-empty word only when v.page holds a value, so this test also guards
    // the dereference of v.page below.
    const char* kind = KindClass(v);
    if (*kind)
        return "<span class=\"mark " + std::string(kind) + "\">" + HtmlText(KindText(*v.page)) +
               "</span>";
    return "<span class=\"mark " + std::string(MarkClass(v.domain_shown)) + "\">" +
           HtmlText(MarkText(v.domain_shown)) + "</span>";
}

// Beside the mark: the page's link to the domain, if it has one.
std::string LinkMark(const Visit& v) {
    if (v.outcome != VisitOutcome::Loaded || v.link == DomainLink::None)
        return {};
    // Once None is ruled out above, whatever is not Follow is worded as nofollow.
    const bool follow = v.link == DomainLink::Follow;
    return " <span class=\"mark link " + std::string(DomainLinkName(v.link)) + "\">" +
           std::string(follow ? texts::kLinkFollow : texts::kLinkNoFollow) + "</span>";
}

} // namespace

const char* KindClass(const Visit& v) {
    // No kind is an empty string, not null: Mark reads the first character and ReportCard builds a
    // std::string from the result. The order of the tests matters too, as v.page is checked before
    // it is dereferenced.
    if (v.outcome != VisitOutcome::Loaded || !v.page || *v.page == PageKind::Content)
        return "";
    return PageKindName(*v.page);
}

std::string ReportCard(const Visit& v, const std::string& pictures, bool picture) {
    const bool failed = !Opened(v);
    const std::string address = to_utf8(v.address);
    // This one flag chooses between a link and a plain div for both the opening and the closing
    // tag, so the tags pair up in either branch below.
    const bool opens = OpensFromReport(address);
    const std::string kind = KindClass(v);
    // The class list starts with the domain mark and adds failed, the page kind and linked where
    // they apply. The id counts services from 1: service 11 on try 1 becomes "s12-1". The services
    // page links to cards by this id, so the two must change together.
    std::string card =
        "<article class=\"card " + std::string(MarkClass(v.domain_shown)) +
        (failed ? " failed" : "") + (kind.empty() ? "" : " " + kind) +
        (v.link == DomainLink::None || v.outcome != VisitOutcome::Loaded ? "" : " linked") +
        "\" id=\"s" + std::to_string(v.service + 1) + '-' + std::to_string(v.attempt) + "\">\n";
    const std::string link_open = opens ? "<a class=\"picture\" href=\"" + HtmlText(address) +
                                              "\" title=\"" + HtmlText(address) + "\">"
                                        : "<div class=\"picture\">";
    const std::string link_close = opens ? "</a>" : "</div>";
    if (picture) {
        // The file name is percent-encoded first and HTML-escaped second, since it is a piece of
        // an address inside an attribute. `pictures` is inserted as it is, so the caller has to
        // pass it already escaped and ending in a slash.
        card += link_open + "<img src=\"" + pictures + HtmlText(PathSegment(ThumbnailName(v))) +
                "\" width=\"" + std::to_string(kPictureWidth) + "\" alt=\"\" decoding=\"async\">" +
                link_close + '\n';
    } else {
        // Why there is no picture: the page did not load, or none was taken.
        const std::string why =
            v.outcome == VisitOutcome::Loaded
                ? std::string(texts::kNoPicture)
                : OutcomeText(v) + (v.error.empty() ? "" : ": " + to_utf8(v.error));
        // The link_close used here was chosen by the same flag, so it fits this opening tag as
        // well.
        card += (opens ? "<a class=\"picture none\" href=\"" + HtmlText(address) + "\">"
                       : std::string("<div class=\"picture none\">")) +
                HtmlText(why) + link_close + '\n';
    }
    const std::string host = AddressHost(v.address);
    // An address that yields no host is shown whole, so the heading still says something.
    card += "<div class=\"text\">\n<h2>" + HtmlText(host.empty() ? address : host) + "</h2>\n";
    card += "<p class=\"template\">" + Html(v.service_template) + "</p>\n";
    card += "<p class=\"outcome\">" + HtmlText(OutcomeText(v)) + " · " + SecondsText(v.seconds) +
            std::string(texts::kSecondsShort) + " · " + std::string(texts::kTry) +
            std::to_string(v.attempt) + "</p>\n";
    if (!v.proxy.empty())
        card += "<p class=\"proxy\">" + std::string(texts::kThroughProxy) + HtmlText(v.proxy) +
                "</p>\n";
    // For a page that did not load, the error already stands in the picture's place when there is
    // no picture; this line is for cards that show one.
    if (!v.error.empty() && picture)
        card += "<p class=\"error\">" + Html(v.error) + "</p>\n";
    card += "<p>" + Mark(v) + LinkMark(v) + "</p>\n";
    if (!v.note.empty())
        card += "<p class=\"note\">" + Html(v.note) + "</p>\n";
    return card + "</div>\n</article>\n";
}

} // namespace quillet

#include "reports/report_page.h"

#include "base/atomic_file.h"
#include "base/csv.h"
#include "base/utf.h"
#include "browser/browser.h"
#include "lists/substitution.h"
#include "reports/html.h"
#include "reports/progress.h"
#include "reports/thumbnails.h"
#include "store/service_history.h"
#include "texts/report_texts.h"
#include "texts/run_texts.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <system_error>

namespace quillet {

namespace {

// The outcome as a card says it.
std::string OutcomeText(const Visit& v) {
    switch (v.outcome) {
    case VisitOutcome::Loaded:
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
    case VisitOutcome::Pending:
        break;
    }
    return {};
}

const char* MarkClass(PageShows shows) {
    switch (shows) {
    case PageShows::Yes:
        return "yes";
    case PageShows::No:
        return "no";
    case PageShows::Unknown:
        return "unknown";
    case PageShows::NotAsked:
        break;
    }
    return "unread";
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

std::string Card(const Visit& v, const std::string& pictures, bool picture) {
    const bool failed = !Opened(v);
    const std::string address = to_utf8(v.address);
    const bool opens = OpensFromReport(address);
    std::string card = "<article class=\"card " + std::string(MarkClass(v.domain_shown)) +
                       (failed ? " failed" : "") + "\" id=\"s" + std::to_string(v.service + 1) +
                       '-' + std::to_string(v.attempt) + "\">\n";
    const std::string link_open = opens ? "<a class=\"picture\" href=\"" + HtmlText(address) +
                                              "\" title=\"" + HtmlText(address) + "\">"
                                        : "<div class=\"picture\">";
    const std::string link_close = opens ? "</a>" : "</div>";
    if (picture) {
        card += link_open + "<img src=\"" + pictures + HtmlText(PathSegment(ThumbnailName(v))) +
                "\" width=\"" + std::to_string(kPictureWidth) + "\" alt=\"\" decoding=\"async\">" +
                link_close + '\n';
    } else {
        // Why there is no picture: the page did not load, or none was taken.
        const std::string why =
            v.outcome == VisitOutcome::Loaded
                ? std::string(texts::kNoPicture)
                : OutcomeText(v) + (v.error.empty() ? "" : ": " + to_utf8(v.error));
        card += (opens ? "<a class=\"picture none\" href=\"" + HtmlText(address) + "\">"
                       : std::string("<div class=\"picture none\">")) +
                HtmlText(why) + link_close + '\n';
    }
    const std::string host = AddressHost(v.address);
    card += "<div class=\"text\">\n<h2>" + HtmlText(host.empty() ? address : host) + "</h2>\n";
    card += "<p class=\"template\">" + Html(v.service_template) + "</p>\n";
    card += "<p class=\"outcome\">" + HtmlText(OutcomeText(v)) + " · " + SecondsText(v.seconds) +
            std::string(texts::kSecondsShort) + " · " + std::string(texts::kTry) +
            std::to_string(v.attempt) + "</p>\n";
    if (!v.error.empty() && picture)
        card += "<p class=\"error\">" + Html(v.error) + "</p>\n";
    card += "<p><span class=\"mark " + std::string(MarkClass(v.domain_shown)) + "\">" +
            HtmlText(MarkText(v.domain_shown)) + "</span></p>\n";
    if (!v.note.empty())
        card += "<p class=\"note\">" + Html(v.note) + "</p>\n";
    return card + "</div>\n</article>\n";
}

// A filter of the cards, with the count of those it shows.
std::string Filter(std::string_view name, std::string_view target, std::string_view text,
                   std::size_t count) {
    return "<a class=\"" + std::string(name) + "\" href=\"" + std::string(target) + "\">" +
           std::string(text) + " (" + std::to_string(count) + ")</a>\n";
}

} // namespace

std::string ReportPage(const std::u16string& domain, const std::vector<Visit>& visits,
                       const std::string& made_at,
                       const std::function<bool(const Visit&)>& has_picture) {
    const std::vector<Visit> last_tries = LastTries(visits);
    const VisitCounts counts = CountVisits(last_tries);
    std::size_t shown = 0, not_shown = 0, failed = 0;
    for (const Visit& v : visits) {
        shown += v.domain_shown == PageShows::Yes;
        not_shown += v.domain_shown == PageShows::No;
        failed += !Opened(v);
    }
    const std::size_t services = last_tries.size();
    const std::string name = Html(domain);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
        "object-src 'none'\">\n<meta name=\"viewport\" content=\"width=device-width\">\n"
        "<title>" +
        name + " — " + std::string(texts::kReportTitle) + "</title>\n<style>" + kReportStyle +
        "</style>\n</head>\n<body>\n<header>\n<h1>" + name + "</h1>\n<p>" +
        std::string(texts::kRunAt) + HtmlText(made_at) + "</p>\n<p class=\"summary\">" +
        Html(SummaryText(texts::kTotal, counts)) + "</p>\n<p class=\"shown\">" +
        std::string(texts::kDomainShownOf) + std::to_string(counts.with_domain) +
        std::string(texts::kOf) + std::to_string(services) + std::string(texts::kServicesCounted) +
        "</p>\n</header>\n"
        // Empty anchors the filters aim at: the one aimed at hides the
        // cards it does not name.
        "<div id=\"shown\" class=\"target\"></div><div id=\"not-shown\" class=\"target\"></div>"
        "<div id=\"failed\" class=\"target\"></div>\n<nav>\n" +
        Filter("all", "#", texts::kFilterAll, visits.size()) +
        Filter("shown", "#shown", texts::kFilterShown, shown) +
        Filter("not-shown", "#not-shown", texts::kFilterNotShown, not_shown) +
        Filter("failed", "#failed", texts::kFilterFailed, failed) + "</nav>\n<main>\n";
    const std::string pictures = "thumbs/" + HtmlText(PathSegment(to_utf8(domain))) + '/';
    for (const Visit& v : visits)
        page += Card(v, pictures, has_picture(v));
    return page + "</main>\n</body>\n</html>\n";
}

void WriteReportPage(const std::filesystem::path& result_dir, const std::u16string& domain,
                     const std::vector<Visit>& visits, std::int64_t wall_now) {
    const auto folder = ThumbnailFolder(result_dir, domain);
    const auto has_picture = [&](const Visit& v) {
        std::error_code ignored;
        return folder && v.outcome == VisitOutcome::Loaded &&
               std::filesystem::is_regular_file(*folder / ThumbnailName(v), ignored);
    };
    const std::string page =
        ReportPage(domain, visits, LocalTime(wall_now, "%d.%m.%Y %H:%M"), has_picture);
    ReplaceFile(result_dir, to_utf8(u"report-" + domain + u".html"), page);
}

} // namespace quillet

/*
 * Assembles a domain's report page from its visits and writes it to the result folder.
 * WriteReportPage finds the picture folder, wraps the check for a picture in a callback and hands
 * both the visits and the callback to ReportPage. That builds the header from counts, the filter
 * links from a tally of the cards, and the cards themselves group by group. The page is complete
 * in memory before the file is replaced.
 */
#include "reports/report_page.h"

#include "base/atomic_file.h"
#include "base/csv.h"
#include "base/utf.h"
#include "browser/browser.h"
#include "lists/substitution.h"
#include "reports/html.h"
#include "reports/look_groups.h"
#include "reports/progress.h"
#include "reports/report_card.h"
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

std::string Html(const std::u16string& text) {
    return HtmlText(to_utf8(text));
}

// A filter of the cards, with the count of those it shows.
std::string Filter(std::string_view name, std::string_view target, std::string_view text,
                   std::size_t count) {
    // The strings go into the markup unescaped, so callers pass only fixed words and texts, never
    // anything taken from a visit.
    return "<a class=\"" + std::string(name) + "\" href=\"" + std::string(target) + "\">" +
           std::string(text) + " (" + std::to_string(count) + ")</a>\n";
}

} // namespace

namespace {

struct Filters {
    std::size_t shown = 0, not_shown = 0, failed = 0, linked = 0;
    // A kind without cards has no entry here, and Navigation leaves out its filter for that
    // reason.
    std::map<std::string, std::size_t> kinds; // by a card's kind class
};

Filters Counted(const std::vector<Visit>& visits) {
    Filters f;
    for (const Visit& v : visits) {
        // Each comparison adds 0 or 1. Pages marked Unknown or NotAsked enter neither of the first
        // two counts, so shown and not_shown together can be fewer than the visits.
        f.shown += v.domain_shown == PageShows::Yes;
        f.not_shown += v.domain_shown == PageShows::No;
        f.failed += !Opened(v);
        f.linked += v.outcome == VisitOutcome::Loaded && v.link != DomainLink::None;
        if (const std::string kind = KindClass(v); !kind.empty())
            ++f.kinds[kind];
    }
    return f;
}

// Empty anchors the filters aim at, then the filters: the one aimed at
// hides the cards it does not name.
std::string Navigation(const std::vector<Visit>& visits) {
    const Filters f = Counted(visits);
    // The array fixes the order of the kind filters, which the map would otherwise sort by name.
    // Its words must equal those KindClass returns, or the lookup below finds no count and the
    // filter is dropped.
    const std::pair<const char*, std::string_view> kinds[] = {
        {"challenge", texts::kFilterChallenge},
        {"blocked", texts::kFilterBlocked},
        {"error", texts::kFilterError},
        {"blank", texts::kFilterBlank}};
    std::string targets, nav;
    // Anchors are written even for filters that end up without a link. A new filter needs its name
    // here too, or its #fragment has nothing to aim at.
    for (const char* name :
         {"shown", "not-shown", "failed", "challenge", "blocked", "error", "blank", "linked"})
        targets += "<div id=\"" + std::string(name) + "\" class=\"target\"></div>";
    nav += Filter("all", "#", texts::kFilterAll, visits.size());
    nav += Filter("shown", "#shown", texts::kFilterShown, f.shown);
    nav += Filter("not-shown", "#not-shown", texts::kFilterNotShown, f.not_shown);
    nav += Filter("failed", "#failed", texts::kFilterFailed, f.failed);
    // Kind filters appear only when there are such cards, whereas the four above are shown even
    // with a count of 0.
    for (const auto& [name, text] : kinds)
        if (const auto it = f.kinds.find(name); it != f.kinds.end())
            nav += Filter(name, "#" + std::string(name), text, it->second);
    if (f.linked > 0)
        nav += Filter("linked", "#linked", texts::kFilterLinked, f.linked);
    return targets + "\n<nav>\n" + nav + "</nav>\n";
}

// "Ссылок на домен: 5 (2 nofollow)", where there are any.
std::string LinksLine(const VisitCounts& counts) {
    // The total takes in both sorts: 3 follow and 2 nofollow give 5, with the 2 repeated in
    // brackets. With no nofollow links the brackets are left out.
    const std::size_t links = counts.follow + counts.nofollow;
    if (links == 0)
        return {};
    return "<p class=\"links\">" + std::string(texts::kLinksToDomain) + std::to_string(links) +
           (counts.nofollow
                ? " (" + std::to_string(counts.nofollow) + std::string(texts::kOfThemNoFollow) + ")"
                : std::string()) +
           "</p>\n";
}

// The cards, those that look alike together.
std::string Cards(const std::vector<Visit>& visits, const std::string& pictures,
                  const std::function<bool(const Visit&)>& has_picture) {
    std::string cards;
    for (const std::vector<std::size_t>& group : GroupsByLook(visits)) {
        // A group of one gets neither section nor heading, so its card stands directly in the
        // page. The same test after the cards closes the section.
        if (group.size() > 1)
            cards += "<section class=\"group\">\n<h3>" +
                     HtmlText(to_utf8(texts::PagesLookAlike(group.size()))) + "</h3>\n";
        // The group holds indices into `visits`, so the cards must be read from the very vector
        // that was grouped.
        for (const std::size_t i : group)
            cards += ReportCard(visits[i], pictures, has_picture(visits[i]));
        if (group.size() > 1)
            cards += "</section>\n";
    }
    return cards;
}

} // namespace

std::string ReportPage(const std::u16string& domain, const std::vector<Visit>& visits,
                       const std::string& made_at,
                       const std::function<bool(const Visit&)>& has_picture) {
    // The header's figures rest on LastTries(visits), the filters and cards on all of `visits`, so
    // their totals can differ when a service was tried again.
    const std::vector<Visit> last_tries = LastTries(visits);
    const VisitCounts counts = CountVisits(last_tries);
    const std::size_t services = last_tries.size();
    const std::string name = Html(domain);
    // This relative path has to match the folder ThumbnailFolder names. It is escaped here because
    // ReportCard inserts it unchanged.
    const std::string pictures = "thumbs/" + HtmlText(PathSegment(to_utf8(domain))) + '/';
    // The policy stops scripts and plugin objects from running even if markup from a visit were to
    // reach the page. The inline style is not affected by it.
    return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
           "object-src 'none'\">\n<meta name=\"viewport\" content=\"width=device-width\">\n"
           "<title>" +
           name + " — " + std::string(texts::kReportTitle) + "</title>\n<style>" + kReportStyle +
           "</style>\n</head>\n<body>\n<header>\n<h1>" + name + "</h1>\n<p>" +
           std::string(texts::kRunAt) + HtmlText(made_at) + "</p>\n<p class=\"summary\">" +
           Html(SummaryText(texts::kTotal, counts)) + "</p>\n<p class=\"shown\">" +
           std::string(texts::kDomainShownOf) + std::to_string(counts.with_domain) +
           std::string(texts::kOf) + std::to_string(services) +
           std::string(texts::kServicesCounted) + "</p>\n" + LinksLine(counts) + "</header>\n" +
           Navigation(visits) + "<main>\n" + Cards(visits, pictures, has_picture) +
           "</main>\n</body>\n</html>\n";
}

void WriteReportPage(const std::filesystem::path& result_dir, const std::u16string& domain,
                     const std::vector<Visit>& visits, std::int64_t wall_now) {
    const auto folder = ThumbnailFolder(result_dir, domain);
    // Without a folder the answer is no for every visit. The error_code overload turns a failed
    // lookup into "no picture" instead of an exception. The lambda refers to the local `folder`,
    // so it must not outlive this call; ReportPage uses it only while building the page.
    const auto has_picture = [&](const Visit& v) {
        std::error_code ignored;
        return folder && v.outcome == VisitOutcome::Loaded &&
               std::filesystem::is_regular_file(*folder / ThumbnailName(v), ignored);
    };
    const std::string page =
        ReportPage(domain, visits, LocalTime(wall_now, "%d.%m.%Y %H:%M"), has_picture);
    // The services page builds links to this same file name, so a change here needs one there.
    ReplaceFile(result_dir, to_utf8(u"report-" + domain + u".html"), page);
}

} // namespace quillet

/*
 * Builds the table of services from their stored history and writes it as services.html. Rows are
 * ordered first, then each service's outcome words become coloured squares, and those that belong
 * to the current run are linked to cards in the domain reports. The link is found by position:
 * entry i of the history and entry i of the tally are taken to be the same visit. Helpers
 * translate a history word into a colour class, a title and a page kind, and nothing is kept
 * between calls.
 */
#include "reports/services_page.h"

#include "base/atomic_file.h"
#include "base/utf.h"
#include "engine/page_kind.h"
#include "lists/substitution.h"
#include "reports/html.h"
#include "texts/report_texts.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace quillet {

namespace {

// The colour class of a history word.
std::string SquareClass(const std::string& word) {
    // rfind with position 0 can match only at the start, so this is a prefix test. All statuses
    // share one colour: "http-404" and "http-503" both give "http".
    if (word.rfind("http-", 0) == 0)
        return "http";
    return word;
}

std::optional<std::string_view> WordText(const std::string& word) {
    if (word == "shown")
        return texts::kDomainShown;
    if (word == "not-shown")
        return texts::kDomainNotShown;
    if (word == "loaded")
        return texts::kPageOpened;
    if (word == "failed")
        return texts::kPageFailed;
    if (word == "timeout")
        return texts::kPageTimedOut;
    if (word == "challenge")
        return texts::kKindChallenge;
    if (word == "blocked")
        return texts::kKindBlocked;
    if (word == "error")
        return texts::kKindError;
    if (word == "blank")
        return texts::kKindBlank;
    // Words without a fixed text, such as "http-404", get their title from Square.
    return std::nullopt;
}

// The kind of page a history word tells of; none for a page of the
// service's own or a visit that did not load.
std::optional<PageKind> KindOfWord(const std::string& word) {
    if (word.rfind("http-", 0) == 0) {
        int status = 0;
        // The 5 skips "http-", so "http-404" is read as 404. If no number follows, status keeps
        // its 0 and that is what KindOfStatus gets.
        std::from_chars(word.data() + 5, word.data() + word.size(), status);
        return KindOfStatus(status);
    }
    const auto kind = PageKindNamed(word);
    // An unknown word leaves `kind` empty, which compares unequal to Content and is returned
    // empty.
    return kind == PageKind::Content ? std::nullopt : kind;
}

// A mark for a service whose last pages were all of one kind that is no
// page of its own: a bot check seen every time, say.
std::string KindMark(const ServiceHistory& s) {
    // A service without history has no first word to read, so this must come before front().
    if (s.last.empty())
        return {};
    const auto kind = KindOfWord(s.last.front());
    // One word of another kind, or of none, is enough to drop the mark, since an empty optional
    // differs from a set one. Kinds are compared rather than words, so an "http-" word and a named
    // word agree when both lead to the same kind.
    if (!kind || std::any_of(s.last.begin(), s.last.end(),
                             [&](const std::string& w) { return KindOfWord(w) != kind; }))
        return {};
    const std::string_view text = *kind == PageKind::Challenge ? texts::kKindChallenge
                                  : *kind == PageKind::Blocked ? texts::kKindBlocked
                                  : *kind == PageKind::Error   ? texts::kKindError
                                                               : texts::kKindBlank;
    return "<br><span class=\"mark " + std::string(PageKindName(*kind)) + "\">" + HtmlText(text) +
           "</span>";
}

std::string Square(const std::string& word, const std::string& link) {
    const auto text = WordText(word);
    // For "http-404" the part after the hyphen gives "HTTP 404". In a word without a hyphen, find
    // returns npos and adding 1 wraps to 0, so the whole word is used.
    const std::string title =
        HtmlText(text ? std::string(*text) : "HTTP " + word.substr(word.find('-') + 1));
    const std::string square = "<span class=\"square " + HtmlText(SquareClass(word)) +
                               "\" title=\"" + title + "\"></span>";
    // `link` is inserted unchanged, so it must arrive escaped; an empty one leaves the square
    // unlinked.
    return link.empty() ? square
                        : "<a href=\"" + link + "\" title=\"" + title + "\">" + square + "</a>";
}

} // namespace

std::string ServicesPage(const std::vector<ServiceHistory>& services, const ServiceTally& tally,
                         const std::vector<std::u16string>& domains, const std::string& made_at) {
    // Pointers are reordered instead of the histories, which leaves the caller's vector as it was.
    // They stay valid because `services` outlives this call.
    std::vector<const ServiceHistory*> rows;
    for (const ServiceHistory& s : services)
        rows.push_back(&s);
    // A stable partition keeps the given order within the stopped services and within the others.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const ServiceHistory* s) { return StoppedWorking(*s); });
    const std::size_t stopped = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const auto* s) { return StoppedWorking(*s); }));
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; "
        "object-src 'none'\">\n<title>" +
        std::string(texts::kServicesTitle) + "</title>\n<style>" + std::string(kReportStyle) +
        "</style>\n</head>\n<body>\n<header>\n<h1>" + std::string(texts::kServicesHeading) +
        "</h1>\n<p>" + std::string(texts::kUpdatedAt) + HtmlText(made_at) + "</p>\n<p>" +
        std::to_string(rows.size()) + std::string(texts::kServicesAnd) + std::to_string(stopped) +
        std::string(texts::kStoppedWorking) + "</p>\n</header>\n<table>\n<thead><tr>";
    for (const std::string_view column :
         {texts::kColumnService, texts::kColumnLast, texts::kColumnVisits, texts::kColumnLoaded,
          texts::kColumnShown, texts::kColumnFailed, texts::kColumnLastVisit,
          texts::kColumnReports})
        page += "<th>" + std::string(column) + "</th>";
    page += "</tr></thead>\n<tbody>\n";
    for (const ServiceHistory* s : rows) {
        // Both lists must run in the same order from the newest visit back, since they are matched
        // by index below.
        const auto seen = tally.NewestOf(s->service_template);
        std::string squares, reports;
        std::vector<std::size_t> linked;
        for (std::size_t i = 0; i < s->last.size(); ++i) {
            std::string link;
            // Outcomes beyond the tally's entries get no link. The second test keeps a domain
            // index outside `domains` from being used.
            if (i < seen.size() && seen[i].domain < domains.size()) {
                const std::string report =
                    PathSegment(to_utf8(u"report-" + domains[seen[i].domain] + u".html"));
                // The fragment repeats the card id that ReportCard writes: service 11 on try 1
                // gives "#s12-1". The '#' is added after the file name is encoded, so it still
                // separates the fragment, while a '#' in the domain does not.
                link = HtmlText(report) + "#s" + std::to_string(seen[i].service + 1) + '-' +
                       std::to_string(seen[i].attempt);
                // The last column names each domain once, linked to the first of its cards met
                // here: visits on domains 2, 2 and 0 give two links, the first to the earlier
                // entry of domain 2.
                if (std::find(linked.begin(), linked.end(), seen[i].domain) == linked.end()) {
                    linked.push_back(seen[i].domain);
                    reports += "<a href=\"" + link + "\">" +
                               HtmlText(to_utf8(domains[seen[i].domain])) + "</a> ";
                }
            }
            squares += Square(s->last[i], link);
        }
        const std::string host = AddressHost(s->service_template);
        // A service that stopped working gets a row class of its own; the test is the same one
        // that moved it to the top.
        page += std::string(StoppedWorking(*s) ? "<tr class=\"stopped\">" : "<tr>") +
                "<td class=\"template\"><b>" + HtmlText(host) + "</b><br>" +
                HtmlText(to_utf8(s->service_template)) + "</td><td>" + squares + KindMark(*s) +
                "</td><td>" + std::to_string(s->visits) + "</td><td>" + std::to_string(s->loaded) +
                "</td><td>" + std::to_string(s->domain_shown) + "</td><td>" +
                std::to_string(s->failed) + "</td><td>" + HtmlText(s->last_visit) + "</td><td>" +
                reports + "</td></tr>\n";
    }
    return page + "</tbody>\n</table>\n</body>\n</html>\n";
}

void WriteServicesPage(const std::filesystem::path& result_dir,
                       const std::vector<ServiceHistory>& services, const ServiceTally& tally,
                       const std::vector<std::u16string>& domains, std::int64_t wall_now) {
    // The links to the reports are bare file names, so this page has to lie in the same folder as
    // they do.
    ReplaceFile(result_dir, "services.html",
                ServicesPage(services, tally, domains, LocalTime(wall_now, "%d.%m.%Y %H:%M")));
}

} // namespace quillet

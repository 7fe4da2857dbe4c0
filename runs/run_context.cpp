#include "runs/run_context.h"

#include "base/error.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "lists/domain_forms.h"
#include "lists/link_lists.h"
#include "lists/string_list.h"
#include "reports/report_page.h"
#include "reports/services_page.h"
#include "reports/thumbnails.h"
#include "store/run_journal.h"
#include "texts/run_texts.h"

#include <algorithm>
#include <system_error>
#include <tuple>

namespace quillet {

std::string RunContext::result_folder_uri() const {
    return file_uri(result_dir());
}

void RunContext::LoadList(StringList& list, const char* name) const {
    list.LoadFromFile(places.work_dir / name, code_page);
}

void RunContext::WriteLinkLists(const StringList& templates, const std::u16string& domain) const {
    const LinkListTarget target{result_dir(), code_page};
    // The switches are read when each list's turn comes.
    quillet::WriteLinkLists(templates, domain, target, [this](LinkListKind kind) {
        const LinkListSwitches on = inputs.link_list_switches();
        switch (kind) {
        case LinkListKind::BbCodes:
            return on.bb_codes;
        case LinkListKind::Anchors:
            return on.anchors;
        case LinkListKind::Plain:
            break;
        }
        return on.plain;
    });
}

RunResults RunContext::Results() const {
    return RunResults(result_dir(), wall_clock, await_thumbnails);
}

void RunContext::RecordServices(RunResults& results,
                                const std::vector<std::u16string>& domains) const {
    results.RecordServices(services, domains, places.work_dir / "good.txt", code_page, loop.tick());
}

void RunContext::OfferReport(const std::vector<std::u16string>& domains) const {
    if (domains.empty())
        return;
    // One domain leads to its own report, several to the page of services. The offer is made only
    // if that file is there.
    const std::filesystem::path page =
        result_dir() / (domains.size() == 1 ? to_utf8(u"report-" + domains.front() + u".html")
                                            : std::string("services.html"));
    std::error_code ignored;
    if (std::filesystem::is_regular_file(page, ignored))
        display.offer_report(page);
}

void RunContext::ClearThumbnails(const std::u16string& domain) const {
    const auto folder = ThumbnailFolder(result_dir(), domain);
    if (!folder)
        return;
    // A picture of the run before may still be on its way to the folder.
    await_thumbnails(*folder);
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    quillet::ClearThumbnails(result_dir(), domain);
}

std::u16string RunContext::ListInUse() const {
    if (!interrupted_run.empty())
        return interrupted_run;
    return texts::ListInUse(inputs.manual_mode() ? u"bad.txt" : u"good.txt", list_in_use.Count(),
                            services.StoppedCount(list_in_use));
}

std::vector<Proxy> RunContext::Proxies() const {
    // A list named on the command line must be there; proxies.txt need not.
    if (proxies_file)
        return ParseProxyList(ReadListBytes(*proxies_file), *proxies_file);
    return ReadProxyList(places.work_dir / "proxies.txt");
}

std::string RunContext::ListFingerprint() const {
    try {
        return quillet::ListFingerprint(ReadListBytes(places.work_dir / "good.txt"));
    } catch (const Error&) {
        // A list that cannot be read gives an empty fingerprint, so callers need not handle the
        // error.
        return {};
    }
}

PageQuestion RunContext::PageQuestionFor(const std::u16string& domain, const Visit& visit) const {
    PageQuestion question{DomainForms(domain), limits.page_read};
    question.look = true;
    question.domain = domain; // its links to the domain are counted
    if (thumbnails)
        question.picture = ThumbnailFile(result_dir(), domain, visit);
    return question;
}

double RunContext::PauseSecondsForEstimate() const {
    try {
        return PauseMilliseconds(inputs.pause_text()) / 1000.0;
    } catch (const Error&) {
        // The run reports a bad pause when it reads it; no estimate till then.
        return 0;
    }
}

} // namespace quillet

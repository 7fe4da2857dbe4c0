#include "runs/run_context.h"

#include "base/error.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "lists/domain_forms.h"
#include "lists/link_lists.h"
#include "reports/progress.h"
#include "reports/report_page.h"
#include "reports/services_page.h"
#include "reports/thumbnails.h"
#include "store/run_journal.h"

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
        const LinkListSwitches on = fields.link_list_switches();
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

void RunContext::RecordServices(const ServiceTally& tally,
                                const std::vector<std::u16string>& domains) const {
    if (tally.empty())
        return;
    services.Record(tally, wall_clock(), loop.tick(), result_dir(), places.work_dir / "good.txt",
                    code_page);
    WriteServicesPage(result_dir(), services.services(), tally, domains, wall_clock());
}

void RunContext::OfferReport(const std::vector<std::u16string>& domains) const {
    if (domains.empty())
        return;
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
    quillet::ClearThumbnails(result_dir(), domain);
}

void RunContext::WriteReportPage(const std::u16string& domain, std::string_view csv,
                                 const StringList& templates) const {
    // The last pages' pictures are still on their way: they come within
    // moments, while the lanes wait.
    if (const auto folder = ThumbnailFolder(result_dir(), domain))
        await_thumbnails(*folder);
    quillet::WriteReportPage(result_dir(), domain, csv, templates, wall_clock());
}

std::u16string RunContext::ListInUse() const {
    if (!interrupted_run.empty())
        return interrupted_run;
    return ListInUseText(fields.manual_mode() ? u"bad.txt" : u"good.txt", state.ServiceList.Count(),
                         services.StoppedCount(state.ServiceList));
}

std::string RunContext::ListFingerprint() const {
    try {
        return quillet::ListFingerprint(ReadListBytes(places.work_dir / "good.txt"));
    } catch (const Error&) {
        return {};
    }
}

PageQuestion RunContext::PageQuestionFor(const std::u16string& domain, const Visit& visit) const {
    PageQuestion question{DomainForms(domain), limits.page_read};
    if (thumbnails)
        question.picture = ThumbnailFile(result_dir(), domain, visit);
    return question;
}

double RunContext::PauseSecondsForEstimate() const {
    try {
        return PauseMilliseconds(fields.pause_text()) / 1000.0;
    } catch (const Error&) {
        // The run reports a bad pause when it reads it; no estimate till then.
        return 0;
    }
}

} // namespace quillet

#include "runs/run_context.h"

#include "lists/domain_forms.h"
#include "lists/error.h"
#include "lists/link_lists.h"
#include "lists/utf.h"
#include "runs/progress.h"
#include "runs/run_journal.h"
#include "runs/whole_number.h"

#include <algorithm>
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

void RunContext::RecordServices(const ServiceTally& tally) const {
    services.Record(tally, wall_clock(), loop.tick(), result_dir(), places.work_dir / "good.txt",
                    code_page);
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

PageQuestion RunContext::PageQuestionFor(const std::u16string& domain) const {
    return {DomainForms(domain), limits.page_read};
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

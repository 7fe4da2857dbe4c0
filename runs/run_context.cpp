#include "runs/run_context.h"

#include "lists/error.h"
#include "lists/link_lists.h"
#include "lists/utf.h"
#include "runs/whole_number.h"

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
        const LinkListSwitches on = view.link_list_switches();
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

double RunContext::PauseSecondsForEstimate() const {
    try {
        return PauseMilliseconds(view.pause_text()) / 1000.0;
    } catch (const Error&) {
        // The run reports a bad pause when it reads it; no estimate till then.
        return 0;
    }
}

} // namespace quillet

#include "runs/run_control.h"

#include "lists/utf.h"

namespace quillet {

RunControl::RunControl(MainView& view, Browser& browser, EventLoop& loop, TimerScheduler& scheduler,
                       Desktop& desktop, Places places, const CodePage& code_page)
    : view_(view), browser_(browser), loop_(loop), desktop_(desktop), places_(std::move(places)),
      code_page_(code_page), timer_(scheduler, [this] { TimerStart(); }) {
    timer_.on_enabled_changed([this] { ShowRunActivity(); });
}

void RunControl::LoadServiceList() {
    LoadList(state_.ServiceList, "good.txt");
}

void RunControl::LoadList(StringList& list, const char* name) {
    list.LoadFromFile(places_.work_dir / name, code_page_);
}

void RunControl::Chromium1LoadEnd(LoadId id, const std::u16string& main_frame_url) {
    view_.show_loaded_address(main_frame_url);
    state_.PageLoaded = true;
    loads_.ended(id);
}

void RunControl::Chromium1LoadError(LoadId id) {
    // Nothing is shown and no state of the window changes; only a step
    // waiting for this load learns that it is over.
    loads_.ended(id);
}

void RunControl::WriteLinkLists(const StringList& templates, const std::u16string& domain) {
    const LinkListTarget target{places_.program_dir / "result", code_page_};
    // The switches are read when each list's turn comes.
    quillet::WriteLinkLists(templates, domain, target, [this](LinkListKind kind) {
        const LinkListSwitches on = view_.link_list_switches();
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

std::string RunControl::result_folder_uri() const {
    return file_uri(places_.program_dir / "result");
}

void RunControl::ShowRunActivity() {
    view_.show_run_activity(single_run_active(), multi_running_);
}

} // namespace quillet

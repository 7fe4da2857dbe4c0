#include "runs/run_control.h"

#include "lists/error.h"
#include "lists/utf.h"
#include "runs/pause.h"
#include "runs/progress.h"
#include "runs/whole_number.h"

#include <algorithm>

namespace quillet {

RunControl::RunControl(MainView& view, Browser& browser, EventLoop& loop, TimerScheduler& scheduler,
                       Desktop& desktop, Places places, const CodePage& code_page)
    : view_(view), browser_(browser), loop_(loop), desktop_(desktop), places_(std::move(places)),
      code_page_(code_page), timer_(scheduler, [this] { TimerStart(); }) {
    timer_.on_enabled_changed([this] { ShowRunActivity(); });
}

void RunControl::LoadServiceList() {
    LoadList(state_.ServiceList, "good.txt");
    ShowProgress();
}

void RunControl::LoadList(StringList& list, const char* name) {
    list.LoadFromFile(places_.work_dir / name, code_page_);
}

void RunControl::Chromium1LoadEnd(LoadId id, const std::u16string& main_frame_url,
                                  int http_status) {
    if (!lanes_.empty())
        return LaneLoadEnd(0, id, main_frame_url, http_status); // the first lane
    view_.show_loaded_address(main_frame_url);
    state_.PageLoaded = true;
    if (active_log_)
        active_log_->Ended(id, http_status, loop_.tick());
}

void RunControl::Chromium1LoadError(LoadId id, const std::u16string& reason, bool cancelled) {
    // No state of the window changes; only the visit learns its outcome.
    if (!lanes_.empty())
        return LaneLoadError(0, id, reason, cancelled);
    if (active_log_)
        active_log_->Failed(id, reason, cancelled, stop_requested_, loop_.tick());
}

LoadId RunControl::Visit(VisitLog& log, const std::u16string& service_template,
                         const std::u16string& address) {
    active_log_ = &log;
    const std::uint32_t asked_at = loop_.tick();
    const LoadId load = browser_.Load(address);
    log.Requested(service_template, address, load, asked_at);
    ShowProgress();
    return load;
}

void RunControl::WaitForPage(VisitLog& log, LoadId load, std::int32_t longest) {
    PauseUntil(longest, loop_, [&] { return log.Resolved(load) || stop_requested_; });
    if (log.Resolved(load)) {
        // The visit asked for last is this one.
        NotePageTime(log.visits().back());
        return;
    }
    if (stop_requested_) {
        browser_.Stop();
        log.StopPending(loop_.tick());
    } else {
        log.GaveUp(load, loop_.tick());
    }
}

void RunControl::NotePageTime(const quillet::Visit& visit) {
    if (visit.outcome == VisitOutcome::Loaded) {
        page_seconds_ += visit.seconds;
        ++pages_;
    }
}

void RunControl::StopClick() {
    if (multi_visiting_) {
        stop_requested_ = true;
        return; // the run's wait sees it at once
    }
    if (!can_stop())
        return;
    timer_.set_enabled(false);
    if (step_running_) {
        stop_requested_ = true; // the step stops its page and ends the part
        return;
    }
    EndSingleRunPart(u"остановлено");
}

bool RunControl::can_stop() const {
    return multi_visiting_ || (timer_.enabled() && !view_.manual_mode());
}

void RunControl::ShowProgress() {
    const std::size_t services = state_.ServiceList.Count();
    const double average_page = pages_ ? page_seconds_ / static_cast<double>(pages_) : 0;
    double pause = 0;
    try {
        pause = PauseMilliseconds(view_.pause_text()) / 1000.0;
    } catch (const Error&) {
        // The run reports a bad pause when it reads it; no estimate till then.
    }
    if (multi_visiting_) {
        // Lanes visit side by side.
        const std::size_t lanes = std::max<std::size_t>(lanes_.size(), 1);
        const auto service = static_cast<std::size_t>(std::max(state_.MultiServiceIndex, 0)) + 1;
        // The one in progress counts as left; lanes finish out of order, so
        // with them what is left is what has not ended.
        const std::size_t left = lanes_.empty()
                                     ? (services - std::min(service - 1, services)) +
                                           (multi_domains_ - multi_domain_) * services
                                     : multi_domains_ * services -
                                           std::min(lane_visits_done_, multi_domains_ * services);
        const double total =
            static_cast<double>(std::max<std::size_t>(multi_domains_ * services, 1));
        view_.show_progress(u"домен " + NumberText(multi_domain_) + u" из " +
                                NumberText(multi_domains_) + u", сервис " + NumberText(service) +
                                u" из " + NumberText(services) + u" · " +
                                TimeLeftText(SecondsLeft(left, pause, average_page, false) /
                                             static_cast<double>(lanes)),
                            1.0 - static_cast<double>(left) / total);
        return;
    }
    const bool manual = view_.manual_mode();
    const auto done = static_cast<std::size_t>(std::max(state_.ServiceIndex, 0));
    if (!single_log_.empty() && (timer_.enabled() || step_running_ || (manual && done > 0)) &&
        done <= services) {
        // The service in progress, or the last one asked for.
        const std::size_t current =
            std::min(std::max<std::size_t>(single_log_.visits().size(), 1), services);
        const std::u16string where = single_log_.domain() + u": сервис " + NumberText(current) +
                                     u" из " + NumberText(services);
        const double fraction =
            services ? static_cast<double>(done) / static_cast<double>(services) : 0;
        if (manual)
            view_.show_progress(where + u", осталось " + NumberText(services - done), fraction);
        else
            view_.show_progress(
                where + u" · " +
                    TimeLeftText(SecondsLeft(services - done, pause, average_page, true)),
                fraction);
        return;
    }
    view_.show_progress(ListInUseText(manual ? u"bad.txt" : u"good.txt", services), 0);
}

void RunControl::ShowSummary(std::u16string_view lead, const VisitCounts& counts) {
    view_.show_progress(SummaryText(lead, counts), 1.0);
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
    view_.allow_stop(can_stop());
}

} // namespace quillet

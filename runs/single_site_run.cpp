// The single-site run: one service of ServiceList per tick of Timer1, for the
// domain in the domain field.
#include "lists/substitution.h"
#include "runs/pause.h"
#include "runs/run_control.h"
#include "runs/scoped_flag.h"
#include "runs/whole_number.h"

#include <algorithm>
#include <string>

namespace quillet {

void RunControl::Button1Click() {
    if (multi_running_)
        return; // one run drives the browser at a time
    timer_.set_enabled(true);
}

void RunControl::TimerStart() {
    if (step_running_)
        return;
    std::int32_t pause = 0;
    try {
        pause = PauseMilliseconds(view_.pause_text());
    } catch (...) {
        // Stop before the error box, so boxes never stack.
        timer_.set_enabled(false);
        throw;
    }
    // A pause of 0 means no pause; a period of 0 would mean no ticks at all.
    timer_.set_interval(static_cast<std::uint32_t>(std::max(pause, 1)));
    const std::u16string domain = view_.domain();
    if (view_.manual_mode())
        ManualStep(domain);
    else
        AutomaticStep(domain);
}

void RunControl::AutomaticStep(const std::u16string& domain) {
    auto& s = state_;
    if (ServiceListExhausted()) {
        FinishSingleRun();
        return;
    }
    // While the step runs, ticks that fall due start no second step.
    const ScopedFlag running(step_running_);
    StartSingleRunLog(domain);
    // A copy: the list may change while the step waits.
    const std::u16string service_template = s.ServiceList[static_cast<std::size_t>(s.ServiceIndex)];
    view_.show_template(service_template);
    const std::u16string address = TrimAddress(BrowserSubstitution(service_template, domain));
    s.PageLoaded = false;
    LoadId load = 0;
    try {
        load = Visit(single_log_, service_template, address);
    } catch (...) {
        view_.message_box(u"Неизвестная ошибка");
    }
    if (load != 0) {
        const std::int32_t longest =
            std::max<std::int32_t>(static_cast<std::int32_t>(timer_.interval()), kLongestPageWait);
        WaitForPage(single_log_, load, longest);
    }
    ++s.ServiceIndex;
    if (stop_requested_) {
        stop_requested_ = false;
        EndSingleRunPart(u"остановлено");
    } else {
        ShowProgress();
    }
}

void RunControl::StartSingleRunLog(const std::u16string& domain) {
    // A round from its first service, or for another domain, is a new report;
    // one that goes on after a Stop adds to its rows.
    if (state_.ServiceIndex == 0 || single_log_.domain() != domain) {
        single_log_.Start(domain);
        page_seconds_ = 0;
        pages_ = 0;
    }
}

void RunControl::ManualStep(const std::u16string& domain) {
    auto& s = state_;
    // A manual step is always one tick, whatever happens in it.
    struct DisableAfter {
        RunTimer& timer;
        ~DisableAfter() { timer.set_enabled(false); }
    } disable_after{timer_};

    if (ServiceListExhausted()) {
        FinishSingleRun();
        return;
    }
    StartSingleRunLog(domain);
    const std::u16string service_template = s.ServiceList[static_cast<std::size_t>(s.ServiceIndex)];
    view_.show_template(service_template);
    // A refused request ends the tick uncounted; the timer is already off
    // when the error box shows it. The page's outcome comes while the user
    // looks at it.
    Visit(single_log_, service_template, BrowserSubstitution(service_template, domain));
    ++s.ServiceIndex;
    ShowProgress();
}

bool RunControl::ServiceListExhausted() const {
    const auto& s = state_;
    return s.ServiceIndex < 0 || static_cast<std::size_t>(s.ServiceIndex) >= s.ServiceList.Count();
}

void RunControl::FinishSingleRun() {
    timer_.set_enabled(false);
    view_.message_box(u"Прогон сайта " + view_.domain() + u" Закончен");
    // After a manual round too, the next one starts with the first service.
    state_.ServiceIndex = 0;
    EndSingleRunPart(u"готово");
}

void RunControl::EndSingleRunPart(std::u16string_view lead) {
    if (single_log_.empty())
        return ShowProgress();
    // A manual round's last page may still be loading: it was not waited for.
    single_log_.StopPending(loop_.tick());
    ShowSummary(lead, single_log_.Counts());
    WriteVisitsReport(places_.program_dir / "result", single_log_);
}

void RunControl::Button5Click() {
    if (multi_running_)
        return;
    timer_.set_interval(1000);
    timer_.set_enabled(true);
    const auto remaining =
        static_cast<std::int64_t>(state_.ServiceList.Count()) - state_.ServiceIndex;
    const std::string digits = std::to_string(remaining);
    view_.show_remaining(u"Осталось сайтов " + std::u16string(digits.begin(), digits.end()));
}

void RunControl::CheckClick() {
    state_.ServiceList.Clear();
    const bool manual = view_.manual_mode();
    LoadList(state_.ServiceList, manual ? "bad.txt" : "good.txt");
    view_.show_mode_controls(manual);
    view_.allow_stop(can_stop());
    ShowProgress();
}

} // namespace quillet

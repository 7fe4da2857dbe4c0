// The multi-site run: every automatic service for each domain of the
// multi-domain window, then the link lists of every domain.
#include "lists/error.h"
#include "lists/substitution.h"
#include "runs/pause.h"
#include "runs/progress.h"
#include "runs/run_control.h"
#include "runs/scoped_flag.h"
#include "runs/whole_number.h"

#include <optional>

namespace quillet {

void RunControl::SetDomains(const std::u16string& domain_field) {
    // Each start runs the domains of that start: the field's lines, whole up
    // to their line break, replace the earlier ones.
    state_.DomainList.SetText(domain_field);
}

void RunControl::VisitOneByOne(VisitCounts& total, std::optional<Error>& report_error) {
    auto& s = state_;
    VisitLog log;
    // The browser's events stop going to the log with it, however the
    // visits end (a bad pause throws).
    const ScopeExit forget([this] { active_log_ = nullptr; });
    const std::size_t domains = s.DomainList.Count();
    multi_domains_ = domains;
    for (std::size_t d = 0; d < domains && d < s.DomainList.Count() && !stop_requested_; ++d) {
        s.CurrentDomain = s.DomainList[d];
        multi_domain_ = d + 1;
        log.Start(s.CurrentDomain);
        const std::size_t services = s.ServiceList.Count();
        if (services == 0)
            continue;
        s.MultiServiceIndex = 0;
        for (std::size_t step = 0; step < services && !stop_requested_;
             ++step, ++s.MultiServiceIndex) {
            // The list can change during a pause (a mode switch).
            if (static_cast<std::size_t>(s.MultiServiceIndex) >= s.ServiceList.Count())
                continue;
            const std::u16string service_template =
                s.ServiceList[static_cast<std::size_t>(s.MultiServiceIndex)];
            view_.show_template(service_template);
            const std::uint32_t asked_at = loop_.tick();
            const LoadId load = Visit(log, service_template,
                                      BrowserSubstitution(service_template, s.CurrentDomain));
            loop_.dispatch_pending();
            // Read anew for every service; the page gets its time, then the
            // rest of the pause follows.
            const std::int32_t pause = PauseMilliseconds(view_.pause_text());
            WaitForPage(log, load, std::max(pause, kLongestPageWait));
            const auto spent = static_cast<std::int32_t>(loop_.tick() - asked_at);
            PauseUntil(pause - spent, loop_, [this] { return stop_requested_; });
        }
        if (stop_requested_)
            log.StopPending(loop_.tick());
        total += log.Counts();
        try {
            WriteVisitsReport(places_.program_dir / "result", log);
        } catch (const Error& e) {
            if (!report_error)
                report_error = e;
        }
    }
}

void RunControl::Timer2Timer() {
    if (!can_start_multi_run())
        return; // one run drives the browser at a time
    const ScopedFlag running(multi_running_, [this] { ShowRunActivity(); });
    auto& s = state_;
    stop_requested_ = false;
    page_seconds_ = 0;
    pages_ = 0;
    // A report that cannot be written does not cost the link lists: it is
    // told once the run has ended.
    std::optional<Error> report_error;
    VisitCounts total;

    const bool visits = !view_.manual_mode(); // read once, at the start
    if (visits) {
        const ScopedFlag visiting(multi_visiting_, [this] { ShowRunActivity(); });
        if (lane_count_ > 1)
            VisitWithLanes(total, report_error);
        else
            VisitOneByOne(total, report_error);
    }
    const bool stopped = stop_requested_;
    stop_requested_ = false;

    s.MultiServiceIndex = 0;
    s.ServiceList.Clear();
    LoadServiceList();
    for (std::size_t d = 0; d < s.DomainList.Count(); ++d)
        WriteLinkLists(s.ServiceList, s.DomainList[d]);
    if (!stopped) {
        desktop_.play_sound(places_.work_dir / "Sound.wav");
        Pause(5000, loop_);
        desktop_.stop_sound();
    }
    desktop_.open_uri(result_folder_uri());
    if (visits)
        ShowSummary(stopped ? u"остановлено" : u"готово", total);
    view_.announce_run_end(u"Прогон закончен: " +
                           CountWithNoun(s.DomainList.Count(), u"домен", u"домена", u"доменов"));
    if (report_error)
        throw *report_error;
}

} // namespace quillet

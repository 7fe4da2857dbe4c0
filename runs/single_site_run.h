// The single-site run: one service of the list in use per tick of the run
// timer, for the domain in the domain field; automatic, or a step at a time
// by hand.
#pragma once

#include "browser/browser.h"
#include "engine/exit_pool.h"
#include "engine/lane.h"
#include "engine/lane_driver.h"
#include "engine/run_record.h"
#include "engine/run_timer.h"
#include "engine/visit_schedule.h"
#include "runs/run_context.h"

#include <optional>
#include <string>

namespace quillet {

class SingleSiteRun {
public:
    // The run reads the domain from `inputs`, and keeps its place in the
    // list in `next_service`; `timer`'s ticks come to Tick().
    SingleSiteRun(RunContext& context, SiteInputs& inputs, std::int32_t& next_service,
                  Browser& browser, RunTimer& timer);

    // "Запустить": the timer on; its next tick visits the next service.
    void Start() { timer_.set_enabled(true); }
    // A tick of the run timer: the automatic or the manual step, as the
    // mode stands now.
    void Tick();
    // "Следующий": one manual step a second from now.
    void NextManualStep();
    // "Стоп" in the automatic run: the timer off; a page being loaded is
    // stopped, and the run goes on from the next service when started again.
    void Stop();

    // A run is in progress exactly while the timer is on.
    bool active() const { return timer_.enabled(); }
    bool can_stop() const;
    // Its progress, or the list in use when no round is on.
    void ShowProgress();

private:
    void AutomaticStep(const std::u16string& domain);
    // Visits what the schedule gives within the span, on the main browser.
    void Visit(VisitSchedule& schedule, RunSpan span);
    // The round's second tries, made once its first tries are all done;
    // false when none are left.
    bool SecondTriesLeft();
    void ManualStep(const std::u16string& domain);
    // Any place outside the list means the list is exhausted.
    bool Exhausted() const;
    void Finish();
    // A round from its first service, or for another domain, is a new
    // record; one that goes on after a Stop adds to its rows.
    void StartRound(const std::u16string& domain);
    // The round's visits so far: their report, and the summary in the
    // progress line.
    void EndPart(std::u16string_view lead);

    RunContext& ctx_;
    SiteInputs& inputs_;
    std::int32_t& next_service_;
    RunTimer& timer_;
    RunRecord record_;
    Lane lane_;
    std::optional<VisitSchedule> second_tries_;
    // The round's proxies, read when it starts; the main view goes through
    // them.
    ExitPool exits_;
    bool no_proxy_left_ = false;
    std::size_t recorded_ = 0; // visits already in the services' history
    bool step_running_ = false;
    bool stop_requested_ = false;
};

} // namespace quillet

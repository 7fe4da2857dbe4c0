#include "engine/lane_driver.h"

#include "engine/pause.h"

#include <algorithm>
#include <limits>

namespace quillet {

bool LaneDriver::Begin(std::size_t k, const Drive& drive) {
    VisitSchedule& schedule = drive.schedule;
    const LaneRules& rules = drive.rules;
    const LaneEvents& events = drive.events;
    LaneState& state = lanes_[k];
    for (;;) {
        const ExitPool::Exit exit = exits_.ExitOf(k);
        const auto taken = schedule.Take(loop_.tick(), exit);
        if (!taken)
            return false;
        Visit visit;
        visit.domain = taken->pair.domain;
        visit.service = taken->pair.service;
        visit.attempt = taken->pair.attempt;
        visit.service_template = taken->service_template;
        const std::u16string& domain = drive.domains[visit.domain];
        visit.address = rules.address(visit.service_template, domain);
        visit.proxy = exits_.NameOf(exit);
        if (exits_.proxied())
            state.lane->GoThrough(exits_.ProxyOf(exit));
        if (events.asking)
            events.asking(k, visit);
        VisitId id = 0;
        try {
            id = state.lane->Ask(visit,
                                 rules.question ? rules.question(domain, visit) : PageQuestion{},
                                 loop_.tick());
        } catch (...) {
            if (!rules.refused)
                throw;
            rules.refused();
            schedule.Done(taken->pair, nullptr, loop_.tick());
            continue;
        }
        if (visit.attempt > 1)
            throttle_.SecondTries();
        ++begun_;
        state.busy = true;
        state.resting = false;
        state.pause_unread = true;
        state.pair = taken->pair;
        state.exit = exit;
        state.spoiled_by = taken->avoid;
        if (events.asked)
            events.asked(k, id);
        return true;
    }
}

void LaneDriver::Finish(std::size_t k, const Drive& drive) {
    VisitSchedule& schedule = drive.schedule;
    const LaneEvents& events = drive.events;
    LaneState& state = lanes_[k];
    state.resting = true;
    const VisitId visit = state.lane->visit();
    if (!Judge(k, drive))
        return;
    schedule.Done(state.pair, &record_[visit], loop_.tick());
    const std::size_t allowed = throttle_.allowed();
    throttle_.Ended(record_[visit]);
    if (events.held_back && throttle_.allowed() != allowed)
        events.held_back(throttle_.allowed(), lanes_.size(), throttle_.reason());
    // The lane goes on; its visit is over once its page's look is in too.
    if (record_.Complete(visit)) {
        record_.Told(visit);
        if (events.ended)
            events.ended(k, visit);
    } else {
        incomplete_.push_back({k, visit});
    }
}

bool LaneDriver::Judge(std::size_t k, const Drive& drive) {
    LaneState& state = lanes_[k];
    const VisitId visit = state.lane->visit();
    const std::size_t open = exits_.open();
    const auto judgement = exits_.Ended(state.pair, state.exit, record_[visit], state.spoiled_by,
                                        clock_(loop_.tick()));
    // A visit's end only ever sets exits aside: the schedule hears of it
    // when one was, not after every visit.
    if (exits_.open() != open) {
        for (ExitPool::Exit exit = 0; exit < exits_.size(); ++exit)
            if (!exits_.open(exit))
                drive.schedule.SetExitOpen(exit, false, loop_.tick());
        TellProxies(drive);
    }
    if (judgement.call == ExitPool::Call::Counts)
        return true;
    // Its proxy spoiled it: no try of the service, it goes again.
    drive.schedule.Return(state.pair, judgement.avoid, loop_.tick());
    record_.Forget(visit);
    --begun_;
    if (judgement.call == ExitPool::Call::NoneLeft && !no_proxy_left_) {
        no_proxy_left_ = true;
        if (drive.events.no_proxy_left)
            drive.events.no_proxy_left();
    }
    return false;
}

void LaneDriver::Reopen(const Drive& drive, std::int32_t& wake) {
    if (!exits_.proxied())
        return;
    const std::int64_t now = clock_(loop_.tick());
    const auto back = exits_.Rested(now);
    for (const ExitPool::Exit exit : back)
        drive.schedule.SetExitOpen(exit, true, loop_.tick());
    if (!back.empty())
        TellProxies(drive);
    if (const auto next = exits_.NextRestEnd())
        if (const std::int64_t until = std::max<std::int64_t>(*next - now, 1); until < wake)
            wake = static_cast<std::int32_t>(until);
}

void LaneDriver::TellProxies(const Drive& drive) {
    if (drive.events.proxies)
        drive.events.proxies(exits_.open(), exits_.size());
}

bool LaneDriver::TellCompleted(const Drive& drive) {
    bool told = false;
    for (auto it = incomplete_.begin(); it != incomplete_.end();) {
        if (!record_.Complete(it->second)) {
            ++it;
            continue;
        }
        const auto [lane, visit] = *it;
        it = incomplete_.erase(it);
        told = true;
        record_.Told(visit);
        if (drive.events.ended)
            drive.events.ended(lane, visit);
    }
    return told;
}

void LaneDriver::AwaitLooks(const Drive& drive) {
    PauseUntil(kLookWait, loop_, [&] {
        TellCompleted(drive);
        return incomplete_.empty();
    });
    for (LaneState& state : lanes_)
        state.lane->GiveUpLooks();
    TellCompleted(drive);
}

std::size_t LaneDriver::Loading() const {
    return static_cast<std::size_t>(
        std::count_if(lanes_.begin(), lanes_.end(),
                      [](const LaneState& state) { return state.busy && !state.resting; }));
}

bool LaneDriver::Busy() const {
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [](const LaneState& state) { return state.busy; });
}

void LaneDriver::Run(VisitSchedule& schedule, const std::vector<std::u16string>& domains,
                     const LaneRules& rules, const LaneEvents& events, const bool& stop,
                     RunSpan span) {
    const Drive drive{schedule, domains, rules, events, stop, span};
    begun_ = 0;
    no_proxy_left_ = false;
    schedule.slots().SetLanes(lanes_.size());
    exits_.SetLanes(lanes_.size());
    schedule.slots().SetExits(exits_.size());
    for (ExitPool::Exit exit = 0; exit < exits_.size(); ++exit)
        if (!exits_.open(exit))
            schedule.SetExitOpen(exit, false, loop_.tick());
    if (exits_.proxied())
        TellProxies(drive);
    throttle_.SetPageWait(rules.page_wait);
    for (;;) {
        std::int32_t wake = kNoDeadline;
        if (Step(drive, wake)) {
            ReadPauses(drive);
            continue;
        }
        if (!Sleep(drive, wake))
            break;
    }
    if (stop || no_proxy_left_)
        StopPages(drive);
    if (span.await_looks)
        AwaitLooks(drive);
}

bool LaneDriver::Step(const Drive& drive, std::int32_t& wake) {
    TellCompleted(drive);
    Reopen(drive, wake);
    bool asked = false;
    for (std::size_t k = 0; k < lanes_.size() && !drive.stop && !no_proxy_left_; ++k) {
        LaneState& state = lanes_[k];
        const auto spent = static_cast<std::int32_t>(loop_.tick() - state.lane->asked_at());
        if (state.busy && !state.resting) {
            const std::int32_t longest = std::max(state.pause, drive.rules.page_wait);
            if (state.lane->Waiting() && spent < longest) {
                wake = std::min(wake, longest - spent);
                continue;
            }
            state.lane->GiveUp(loop_.tick());
            Finish(k, drive);
        }
        if (state.busy) {
            if (spent < state.pause) {
                wake = std::min(wake, state.pause - spent);
                continue;
            }
            state.busy = state.resting = false;
        }
        // A lane whose browser would hold the request back takes no
        // pair yet: its host's pause runs from when the program asks.
        if (!state.lane->Ready())
            continue;
        // Nor one the machine has no room for now.
        if (Loading() >= throttle_.allowed())
            continue;
        if (begun_ < drive.span.visits)
            asked = Begin(k, drive) || asked;
    }
    return asked;
}

void LaneDriver::ReadPauses(const Drive& drive) {
    // The requests are on their way; then the pause is read anew for every
    // visit.
    loop_.dispatch_pending();
    for (LaneState& state : lanes_)
        if (state.pause_unread) {
            state.pause_unread = false;
            state.pause = drive.rules.pause();
            drive.schedule.slots().SetPause(state.pause);
            throttle_.SetPageWait(std::max(state.pause, drive.rules.page_wait));
        }
}

bool LaneDriver::Sleep(const Drive& drive, std::int32_t wake) {
    VisitSchedule& schedule = drive.schedule;
    const bool idle = !Busy();
    if (drive.stop || no_proxy_left_ ||
        (idle && (schedule.AllTaken() || begun_ >= drive.span.visits)))
        return false;
    for (LaneState& state : lanes_)
        state.ready = state.lane->Ready();
    // A free lane whose browser is not ready yet wakes the loop when it
    // is; the schedule's next chance is for the lanes that are.
    const bool ready_lane_free =
        std::any_of(lanes_.begin(), lanes_.end(),
                    [](const LaneState& state) { return !state.busy && state.ready; });
    if (const auto chance = schedule.NextChance(loop_.tick())) {
        if (idle && !drive.span.wait_for_held)
            return false; // what is left waits for its time; come back later
        if (ready_lane_free)
            wake = std::min(wake, std::max(*chance, 1));
    }
    const bool lane_free = std::any_of(lanes_.begin(), lanes_.end(),
                                       [](const LaneState& state) { return !state.busy; });
    if (drive.events.waiting && lane_free && !schedule.AllTaken())
        drive.events.waiting(schedule.WaitingFor(loop_.tick()));
    PauseUntil(wake == kNoDeadline ? 1000 : wake, loop_, [&] {
        return drive.stop ||
               std::any_of(lanes_.begin(), lanes_.end(),
                           [](const LaneState& state) {
                               return (state.busy && !state.resting && !state.lane->Waiting()) ||
                                      (!state.busy && !state.ready && state.lane->Ready());
                           }) ||
               std::any_of(incomplete_.begin(), incomplete_.end(),
                           [&](const auto& visit) { return record_.Complete(visit.second); });
    });
    return true;
}

void LaneDriver::StopPages(const Drive& drive) {
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
        LaneState& state = lanes_[k];
        if (!state.busy || state.resting)
            continue;
        state.lane->StopPage(loop_.tick());
        Finish(k, drive);
    }
}

} // namespace quillet

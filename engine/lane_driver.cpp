#include "engine/lane_driver.h"

#include "engine/pause.h"

#include <algorithm>
#include <limits>

namespace quillet {

bool LaneDriver::Begin(std::size_t k, const Drive& drive) {
    VisitSchedule& schedule = drive.schedule;
    const LaneRules& rules = drive.rules;
    const LaneEvents& events = drive.events;
    Slot& slot = lanes_[k];
    for (;;) {
        const auto taken = schedule.Take(loop_.tick());
        if (!taken)
            return false;
        Visit visit;
        visit.domain = taken->pair.domain;
        visit.service = taken->pair.service;
        visit.attempt = taken->pair.attempt;
        visit.service_template = taken->service_template;
        const std::u16string& domain = drive.domains[visit.domain];
        visit.address = rules.address(visit.service_template, domain);
        if (events.asking)
            events.asking(k, visit);
        VisitId id = 0;
        try {
            id = slot.lane->Ask(visit,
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
        slot.busy = true;
        slot.resting = false;
        slot.pause_unread = true;
        slot.pair = taken->pair;
        if (events.asked)
            events.asked(k, id);
        return true;
    }
}

void LaneDriver::Finish(std::size_t k, const Drive& drive) {
    VisitSchedule& schedule = drive.schedule;
    const LaneEvents& events = drive.events;
    Slot& slot = lanes_[k];
    slot.resting = true;
    const VisitId visit = slot.lane->visit();
    schedule.Done(slot.pair, &record_[visit], loop_.tick());
    const std::size_t allowed = throttle_.allowed();
    throttle_.Ended(record_[visit]);
    if (events.held_back && throttle_.allowed() != allowed)
        events.held_back(throttle_.allowed(), lanes_.size(), throttle_.Reason());
    if (events.ended)
        events.ended(k, visit);
}

std::size_t LaneDriver::Loading() const {
    return static_cast<std::size_t>(std::count_if(
        lanes_.begin(), lanes_.end(), [](const Slot& slot) { return slot.busy && !slot.resting; }));
}

bool LaneDriver::Busy() const {
    return std::any_of(lanes_.begin(), lanes_.end(), [](const Slot& slot) { return slot.busy; });
}

void LaneDriver::Run(VisitSchedule& schedule, const std::vector<std::u16string>& domains,
                     const LaneRules& rules, const LaneEvents& events, const bool& stop,
                     RunSpan span) {
    const Drive drive{schedule, domains, rules, events, stop, span};
    begun_ = 0;
    schedule.slots().SetLanes(lanes_.size());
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
    if (stop)
        StopPages(drive);
}

bool LaneDriver::Step(const Drive& drive, std::int32_t& wake) {
    bool asked = false;
    for (std::size_t k = 0; k < lanes_.size() && !drive.stop; ++k) {
        Slot& slot = lanes_[k];
        const auto spent = static_cast<std::int32_t>(loop_.tick() - slot.lane->asked_at());
        if (slot.busy && !slot.resting) {
            const std::int32_t longest = std::max(slot.pause, drive.rules.page_wait);
            if (slot.lane->Waiting() && spent < longest) {
                wake = std::min(wake, longest - spent);
                continue;
            }
            slot.lane->GiveUp(loop_.tick());
            Finish(k, drive);
        }
        if (slot.busy) {
            if (spent < slot.pause) {
                wake = std::min(wake, slot.pause - spent);
                continue;
            }
            slot.busy = slot.resting = false;
        }
        // A lane whose browser would hold the request back takes no
        // pair yet: its host's pause runs from when the program asks.
        if (!slot.lane->Ready())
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
    for (Slot& slot : lanes_)
        if (slot.pause_unread) {
            slot.pause_unread = false;
            slot.pause = drive.rules.pause();
            drive.schedule.slots().SetPause(slot.pause);
            throttle_.SetPageWait(std::max(slot.pause, drive.rules.page_wait));
        }
}

bool LaneDriver::Sleep(const Drive& drive, std::int32_t wake) {
    VisitSchedule& schedule = drive.schedule;
    const bool idle = !Busy();
    if (drive.stop || (idle && (schedule.AllTaken() || begun_ >= drive.span.visits)))
        return false;
    for (Slot& slot : lanes_)
        slot.ready = slot.lane->Ready();
    // A free lane whose browser is not ready yet wakes the loop when it
    // is; the schedule's next chance is for the lanes that are.
    const bool ready_lane_free = std::any_of(
        lanes_.begin(), lanes_.end(), [](const Slot& slot) { return !slot.busy && slot.ready; });
    if (const auto chance = schedule.NextChance(loop_.tick())) {
        if (idle && !drive.span.wait_for_held)
            return false; // what is left waits for its time; come back later
        if (ready_lane_free)
            wake = std::min(wake, std::max(*chance, 1));
    }
    const bool lane_free =
        std::any_of(lanes_.begin(), lanes_.end(), [](const Slot& slot) { return !slot.busy; });
    if (drive.events.waiting && lane_free && !schedule.AllTaken())
        drive.events.waiting(schedule.WaitingFor(loop_.tick()));
    PauseUntil(wake == kNoDeadline ? 1000 : wake, loop_, [&] {
        return drive.stop || std::any_of(lanes_.begin(), lanes_.end(), [](const Slot& slot) {
                   return (slot.busy && !slot.resting && !slot.lane->Waiting()) ||
                          (!slot.busy && !slot.ready && slot.lane->Ready());
               });
    });
    return true;
}

void LaneDriver::StopPages(const Drive& drive) {
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
        Slot& slot = lanes_[k];
        if (!slot.busy || slot.resting)
            continue;
        slot.lane->StopPage(loop_.tick());
        Finish(k, drive);
    }
}

} // namespace quillet

#include "runs/lane.h"

#include <algorithm>

namespace quillet {

VisitId Lane::Ask(const Visit& visit, std::uint32_t now) {
    const LoadId load = browser_.Load(visit.address);
    asked_at_ = now;
    visit_ =
        record_.Requested(visit.domain, visit.service, visit.service_template, visit.address, now);
    asked_.push_back({load, visit_});
    recent_.push_back({load, visit_});
    if (recent_.size() > 4)
        recent_.erase(recent_.begin());
    return visit_;
}

void Lane::Resolve(LoadId load, VisitOutcome outcome, std::uint32_t now, int status,
                   std::u16string error) {
    const auto it = std::find_if(asked_.begin(), asked_.end(),
                                 [&](const Asked& a) { return a.load == load && load != 0; });
    if (it == asked_.end())
        return;
    record_.Resolve(it->visit, outcome, now, status, std::move(error));
    asked_.erase(it);
}

void Lane::LoadEnded(LoadId load, int status, std::uint32_t now) {
    Resolve(load, VisitOutcome::Loaded, now, status, {});
}

void Lane::LoadFailed(LoadId load, const std::u16string& reason, bool cancelled,
                      std::uint32_t now) {
    // A load cancelled by the next request was replaced; a stopped one was
    // resolved when it was stopped.
    Resolve(load, cancelled ? VisitOutcome::Replaced : VisitOutcome::Failed, now, 0, reason);
}

void Lane::PageNote(LoadId load, const std::u16string& note) {
    const auto it = std::find_if(recent_.begin(), recent_.end(),
                                 [&](const Asked& a) { return a.load == load && load != 0; });
    if (it != recent_.end())
        record_.Note(it->visit, note);
}

void Lane::GiveUp(std::uint32_t now) {
    if (!Waiting())
        return;
    Resolve(asked_.back().load, VisitOutcome::Timeout, now, 0, {});
    browser_.GiveUp();
}

void Lane::StopPage(std::uint32_t now) {
    browser_.Stop();
    EndWaiting(now);
}

void Lane::EndWaiting(std::uint32_t now) {
    for (const Asked& a : asked_)
        record_.Resolve(a.visit, VisitOutcome::Stopped, now);
    asked_.clear();
    recent_.clear(); // the record may start afresh: nothing more goes to its visits
}

} // namespace quillet

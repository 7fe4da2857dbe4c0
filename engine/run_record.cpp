#include "engine/run_record.h"

#include <algorithm>
#include <tuple>

namespace quillet {

void RunRecord::Start(std::vector<std::u16string> domains) {
    domains_ = std::move(domains);
    visits_.clear();
    by_domain_.clear();
    owed_.clear();
    owed_looks_.clear();
    looks_owed_by_domain_.clear();
    untold_.clear();
    untold_by_domain_.clear();
    next_id_ = 0;
    latest_domain_ = latest_service_ = 0;
    released_ = {};
    ended_ = 0;
    visit_seconds_ = 0;
    timed_ = 0;
}

Visit* RunRecord::Held(VisitId id) {
    const auto it = visits_.find(id);
    return it == visits_.end() ? nullptr : &it->second;
}

VisitId RunRecord::Requested(Visit visit, std::uint32_t now) {
    visit.requested_at = now;
    const VisitId id = next_id_++;
    latest_domain_ = visit.domain;
    latest_service_ = visit.service;
    by_domain_[visit.domain].push_back(id);
    untold_.emplace(id, visit.domain);
    ++untold_by_domain_[visit.domain];
    visits_.emplace(id, std::move(visit));
    return id;
}

void RunRecord::Told(VisitId id) {
    const auto it = untold_.find(id);
    if (it == untold_.end())
        return;
    if (--untold_by_domain_[it->second] == 0)
        untold_by_domain_.erase(it->second);
    untold_.erase(it);
}

std::size_t RunRecord::Untold(std::size_t domain) const {
    const auto it = untold_by_domain_.find(domain);
    return it == untold_by_domain_.end() ? 0 : it->second;
}

VisitId RunRecord::Restored(Visit visit, std::uint32_t now) {
    const VisitOutcome outcome = visit.outcome;
    const double seconds = visit.seconds;
    std::u16string error = visit.error;
    visit.outcome = VisitOutcome::Pending;
    const VisitId id =
        Requested(std::move(visit), now - static_cast<std::uint32_t>(seconds * 1000));
    Resolve(id, outcome, now, std::move(error));
    visits_.at(id).seconds = seconds;
    Told(id); // kept before the break
    return id;
}

void RunRecord::Loaded(VisitId id, const PageEnd& end, std::uint32_t now, bool look_follows) {
    Visit* visit = Held(id);
    if (!visit || visit->outcome != VisitOutcome::Pending)
        return;
    visit->status = end.status;
    visit->domain_shown = end.shows;
    visit->retry_after = end.retry_after;
    // A page that could not be read is what its status says.
    visit->page =
        end.signals ? KindOf(end.status, *end.signals, end.shows, false) : KindOfStatus(end.status);
    visit->link = end.signals ? LinkOf(*end.signals) : DomainLink::None;
    Resolve(id, VisitOutcome::Loaded, now);
    if (!look_follows)
        return;
    // What it is if its look turns out all one colour.
    const PageKind if_flat =
        end.signals ? KindOf(end.status, *end.signals, end.shows, true) : *visit->page;
    owed_looks_.emplace(id, if_flat);
    ++looks_owed_by_domain_[visit->domain];
}

void RunRecord::Looked(VisitId id, const std::optional<PageLook>& look) {
    const auto owed = owed_looks_.find(id);
    if (owed == owed_looks_.end())
        return;
    if (Visit* visit = Held(id)) {
        if (look)
            visit->look = look->fingerprint;
        if (look && look->flat)
            visit->page = owed->second;
        if (--looks_owed_by_domain_[visit->domain] == 0)
            looks_owed_by_domain_.erase(visit->domain);
    }
    owed_looks_.erase(owed);
}

bool RunRecord::Complete(VisitId id) const {
    const auto it = visits_.find(id);
    return it == visits_.end() ||
           (it->second.outcome != VisitOutcome::Pending && owed_looks_.count(id) == 0);
}

std::size_t RunRecord::LooksOwed(std::size_t domain) const {
    const auto it = looks_owed_by_domain_.find(domain);
    return it == looks_owed_by_domain_.end() ? 0 : it->second;
}

void RunRecord::Resolve(VisitId id, VisitOutcome outcome, std::uint32_t now, std::u16string error) {
    Visit* held = Held(id);
    if (!held || held->outcome != VisitOutcome::Pending || outcome == VisitOutcome::Pending)
        return;
    Visit& visit = *held;
    visit.outcome = outcome;
    visit.error = std::move(error);
    // Ticks wrap at 2^32: the difference in unsigned arithmetic holds.
    visit.seconds = static_cast<std::uint32_t>(now - visit.requested_at) / 1000.0;
    ++ended_;
    // Pages that failed or never came took their time too; a visit cut
    // short by the user or by the next request tells nothing of it.
    if (Concluded(visit)) {
        visit_seconds_ += visit.seconds;
        ++timed_;
    }
}

void RunRecord::Note(VisitId id, const std::u16string& note) {
    Visit* visit = Held(id);
    if (!visit)
        return; // a page of a domain already reported
    std::u16string& notes = visit->note;
    if ((u"; " + notes + u"; ").find(u"; " + note + u"; ") != std::u16string::npos)
        return; // a page that alerts ten times is one "alert"
    notes += (notes.empty() ? u"" : u"; ") + note;
}

void RunRecord::ProxyFailed(VisitId id, ProxyFault fault) {
    if (Visit* visit = Held(id); visit && visit->outcome == VisitOutcome::Pending)
        visit->proxy_fault = fault;
}

void RunRecord::Forget(VisitId id) {
    const Visit* visit = Held(id);
    if (!visit)
        return;
    if (visit->outcome != VisitOutcome::Pending) {
        --ended_;
        if (Concluded(*visit)) {
            visit_seconds_ -= visit->seconds;
            --timed_;
        }
    }
    if (owed_looks_.erase(id) && --looks_owed_by_domain_[visit->domain] == 0)
        looks_owed_by_domain_.erase(visit->domain);
    if (const auto ids = by_domain_.find(visit->domain); ids != by_domain_.end())
        std::erase(ids->second, id);
    Told(id);
    visits_.erase(id);
}

std::vector<Visit> RunRecord::visits() const {
    std::vector<VisitId> ids;
    ids.reserve(visits_.size());
    for (const auto& [id, visit] : visits_)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    std::vector<Visit> held;
    held.reserve(ids.size());
    for (const VisitId id : ids)
        held.push_back(visits_.at(id));
    return held;
}

std::vector<Visit> RunRecord::VisitsOf(std::size_t domain) const {
    std::vector<Visit> rows;
    if (const auto ids = by_domain_.find(domain); ids != by_domain_.end())
        for (const VisitId id : ids->second)
            rows.push_back(visits_.at(id));
    InRunOrder(rows);
    return rows;
}

void RunRecord::Release(std::size_t domain) {
    released_ += CountsOf(domain);
    if (const auto ids = by_domain_.find(domain); ids != by_domain_.end()) {
        for (const VisitId id : ids->second) {
            visits_.erase(id);
            owed_looks_.erase(id);
            Told(id);
        }
        by_domain_.erase(ids);
    }
    looks_owed_by_domain_.erase(domain);
    owed_.erase(domain);
}

void RunRecord::ReleaseSettled(std::size_t domain) {
    const auto ids = by_domain_.find(domain);
    if (ids == by_domain_.end())
        return;
    std::vector<Visit> settled;
    std::vector<VisitId> kept;
    for (const VisitId id : ids->second) {
        Visit& visit = visits_.at(id);
        if (visit.attempt != 1) {
            kept.push_back(id); // a second try held since a break
            continue;
        }
        if (WorthASecondTry(visit))
            owed_[domain].push_back({visit.service, CountVisits({visit})});
        else
            settled.push_back(std::move(visit));
        visits_.erase(id);
    }
    released_ += CountVisits(settled);
    ids->second = std::move(kept);
}

VisitCounts RunRecord::CountsOf(std::size_t domain) const {
    const std::vector<Visit> held = VisitsOf(domain);
    VisitCounts counts = CountVisits(LastTries(held));
    // A first try let go counts where no later try took its place.
    if (const auto owed = owed_.find(domain); owed != owed_.end())
        for (const Owed& first : owed->second)
            if (std::none_of(held.begin(), held.end(), [&](const Visit& v) {
                    return v.service == first.service && v.attempt > 1;
                }))
                counts += first.counts;
    return counts;
}

VisitCounts RunRecord::Counts() const {
    VisitCounts counts = released_;
    for (const auto& [domain, ids] : by_domain_)
        counts += CountsOf(domain);
    for (const auto& [domain, owed] : owed_)
        if (!by_domain_.count(domain))
            counts += CountsOf(domain);
    return counts;
}

double RunRecord::AverageVisitSeconds() const {
    return timed_ ? visit_seconds_ / static_cast<double>(timed_) : 0;
}

} // namespace quillet

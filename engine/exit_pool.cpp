#include "engine/exit_pool.h"

#include <algorithm>

namespace quillet {

namespace {

// A gateway's error: what a proxy answers for a host it could not reach,
// or in time.
bool GatewayError(int status) {
    return status == 502 || status == 504;
}

bool Suspect(const Visit& visit) {
    switch (visit.outcome) {
    case VisitOutcome::Failed:
    case VisitOutcome::Timeout:
        return true;
    case VisitOutcome::Loaded:
        return GatewayError(visit.status);
    default:
        return false;
    }
}

} // namespace

ExitPool::ExitPool(std::vector<Proxy> proxies) : proxies_(std::move(proxies)), exits_(size()) {}

void ExitPool::SetLanes(std::size_t lanes) {
    if (lanes == lanes_.size())
        return;
    lanes_.resize(lanes);
    for (std::size_t k = 0; k < lanes; ++k)
        lanes_[k] = static_cast<Exit>(k % size());
    // Lanes on a proxy set aside stand in on the others.
    for (Exit exit = 0; exit < exits_.size(); ++exit)
        if (!exits_[exit].open)
            MoveLanesOff(exit);
}

std::size_t ExitPool::open() const {
    return static_cast<std::size_t>(
        std::count_if(exits_.begin(), exits_.end(), [](const State& s) { return s.open; }));
}

std::size_t ExitPool::LanesOn(Exit exit) const {
    return static_cast<std::size_t>(std::count(lanes_.begin(), lanes_.end(), exit));
}

bool ExitPool::OtherOpen(Exit exit, const std::vector<Exit>& before) const {
    for (Exit other = 0; other < exits_.size(); ++other)
        if (other != exit && exits_[other].open &&
            std::find(before.begin(), before.end(), other) == before.end())
            return true;
    return false;
}

ExitPool::Judgement ExitPool::Ended(const VisitPair& pair, Exit exit, const Visit& visit,
                                    const std::vector<Exit>& before, std::int64_t now) {
    if (!proxied() || !Concluded(visit))
        return {};
    // Set aside, it is avoided anyway; and a host it never reached is
    // under no suspicion.
    if (visit.proxy_fault) {
        SetAside(exit, now);
        return {open() == 0 ? Call::NoneLeft : Call::Again, {}};
    }
    if (Suspect(visit) && before.empty() && OtherOpen(exit, before)) {
        suspected_[Key(pair)].push_back({exit, visit.outcome == VisitOutcome::Timeout});
        return {Call::Again, {exit}};
    }
    if (visit.outcome == VisitOutcome::Loaded) {
        exits_[exit].timeouts = 0;
        exits_[exit].rest = kFirstRest;
    }
    Settle(pair, visit, now);
    return {};
}

void ExitPool::Settle(const VisitPair& pair, const Visit& visit, std::int64_t now) {
    const auto found = suspected_.find(Key(pair));
    if (found == suspected_.end())
        return;
    // The host loaded through another proxy: a timeout through the one
    // before was that proxy's. A host that fails through both is to blame
    // itself.
    if (visit.outcome == VisitOutcome::Loaded && !GatewayError(visit.status))
        for (const Suspicion& s : found->second)
            if (s.timeout && ++exits_[s.exit].timeouts >= kTimeoutsInARow && exits_[s.exit].open)
                SetAside(s.exit, now);
    suspected_.erase(found);
}

void ExitPool::SetAside(Exit exit, std::int64_t now) {
    State& state = exits_[exit];
    if (!state.open)
        return;
    state.open = false;
    state.back_at = now + state.rest;
    state.rest = std::min(state.rest * 2, kLongestRest);
    state.timeouts = 0;
    MoveLanesOff(exit);
}

void ExitPool::MoveLanesOff(Exit exit) {
    if (open() == 0)
        return; // the lanes stay where they are, for when it is back
    for (Exit& lane : lanes_) {
        if (lane != exit)
            continue;
        Exit best = exit;
        for (Exit other = 0; other < exits_.size(); ++other)
            if (exits_[other].open && (best == exit || LanesOn(other) < LanesOn(best)))
                best = other;
        lane = best;
    }
}

void ExitPool::MoveALaneTo(Exit exit) {
    if (LanesOn(exit) > 0)
        return;
    // Lanes left on exits set aside, when every one was, come to it.
    bool moved = false;
    for (Exit& lane : lanes_)
        if (!exits_[lane].open) {
            lane = exit;
            moved = true;
        }
    if (moved)
        return;
    // Else one of the lanes that share an exit most.
    Exit most = exit;
    for (Exit other = 0; other < exits_.size(); ++other)
        if (other != exit && (most == exit || LanesOn(other) > LanesOn(most)))
            most = other;
    if (most != exit && LanesOn(most) >= 2)
        *std::find(lanes_.begin(), lanes_.end(), most) = exit;
}

std::vector<ExitPool::Exit> ExitPool::Rested(std::int64_t now) {
    std::vector<Exit> back;
    for (Exit exit = 0; exit < exits_.size(); ++exit) {
        State& state = exits_[exit];
        if (state.open || state.back_at > now)
            continue;
        state.open = true;
        back.push_back(exit);
        MoveALaneTo(exit);
    }
    return back;
}

std::optional<std::int64_t> ExitPool::NextRestEnd() const {
    std::optional<std::int64_t> soonest;
    for (const State& state : exits_)
        if (!state.open)
            soonest = std::min(soonest.value_or(state.back_at), state.back_at);
    return soonest;
}

} // namespace quillet

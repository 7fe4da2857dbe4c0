#include "engine/host_slots.h"

#include <algorithm>

namespace quillet {

HostSlots::Id HostSlots::Of(const std::string& host) {
    if (const auto it = by_name_.find(host); it != by_name_.end())
        return it->second;
    const auto id = static_cast<Id>(slots_.size());
    slots_.emplace_back();
    slots_[id].name = host;
    by_name_.emplace(host, id);
    return id;
}

std::int64_t HostSlots::FreeAt(const Slot& slot) const {
    std::int64_t at = slot.held_until;
    if (slot.asked) {
        const std::int32_t pause = lanes_ > 1 && pause_ > 0 ? pause_ + kHostMargin : pause_;
        at = std::max(at, slot.last_asked + std::max(pause, 0));
    }
    return at;
}

void HostSlots::SetPause(std::int32_t pause) {
    if (pause == pause_)
        return;
    const bool shorter = pause < pause_;
    pause_ = pause;
    if (!shorter)
        return; // a slot found resting longer is put back in the queue
    // Rests end sooner: the queue is ordered anew.
    std::vector<Due> queued;
    while (!resting_.empty()) {
        queued.push_back(resting_.top());
        resting_.pop();
    }
    for (const auto& [at, id] : queued)
        resting_.push({FreeAt(slots_[id]), id});
}

void HostSlots::SetLanes(std::size_t lanes) {
    lanes_ = lanes;
}

void HostSlots::Asked(Id id, std::int64_t now) {
    Slot& slot = slots_[id];
    ++slot.busy;
    slot.asked = true;
    slot.last_asked = now;
}

void HostSlots::Done(Id id, const Visit* visit, std::int64_t now) {
    Slot& slot = slots_[id];
    if (slot.busy > 0)
        --slot.busy;
    // A host that asks for a wait gets it from every lane and for every
    // domain.
    if (const auto wait = visit ? AskedWait(*visit) : std::nullopt)
        slot.held_until = std::max(slot.held_until, now + *wait);
    if (slot.busy > 0)
        return;
    if (FreeAt(slot) > now)
        Rest(id);
    else if (slot.watched)
        Tell(id);
}

void HostSlots::Rest(Id id) {
    Slot& slot = slots_[id];
    if (slot.resting)
        return;
    slot.resting = true;
    resting_.push({FreeAt(slot), id});
}

void HostSlots::Watch(Id id) {
    Slot& slot = slots_[id];
    slot.watched = true;
    if (slot.busy == 0)
        Rest(id); // it frees by the clock, not by a lane's end
}

std::vector<HostSlots::Id> HostSlots::Freed(std::int64_t now) {
    while (!resting_.empty() && resting_.top().first <= now) {
        const Id id = resting_.top().second;
        resting_.pop();
        Slot& slot = slots_[id];
        slot.resting = false;
        if (slot.busy > 0)
            continue; // a lane's end puts it back
        if (FreeAt(slot) > now)
            Rest(id); // the pause grew meanwhile
        else if (slot.watched)
            Tell(id);
    }
    std::vector<Id> freed;
    freed.swap(freed_);
    return freed;
}

std::optional<std::int64_t> HostSlots::NextFree() {
    // A slot a lane went on since it was queued is queued again at its end.
    while (!resting_.empty() && busy(resting_.top().second)) {
        slots_[resting_.top().second].resting = false;
        resting_.pop();
    }
    if (resting_.empty())
        return std::nullopt;
    return resting_.top().first;
}

void HostSlots::Tell(Id id) {
    slots_[id].watched = false;
    freed_.push_back(id);
}

} // namespace quillet

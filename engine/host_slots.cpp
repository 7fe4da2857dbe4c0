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

HostSlots::Through* HostSlots::ThroughOf(Id id, Exit exit) {
    for (Through& through : slots_[id].through)
        if (through.exit == exit)
            return &through;
    return nullptr;
}

const HostSlots::Through* HostSlots::ThroughOf(Id id, Exit exit) const {
    return const_cast<HostSlots*>(this)->ThroughOf(id, exit);
}

HostSlots::Through& HostSlots::Touch(Id id, Exit exit) {
    if (Through* through = ThroughOf(id, exit))
        return *through;
    slots_[id].through.push_back({exit});
    return slots_[id].through.back();
}

std::int64_t HostSlots::FreeAt(const Through& through) const {
    if (!through.asked)
        return through.held_until;
    const bool shared = lanes_ > open_.size() || (lanes_ > 1 && set_aside_);
    const std::int32_t pause = shared && pause_ > 0 ? pause_ + kHostMargin : pause_;
    return std::max(through.held_until, through.last_asked + std::max(pause, 0));
}

void HostSlots::SetPause(std::int32_t pause) {
    if (pause == pause_)
        return;
    const bool shorter = pause < pause_;
    pause_ = pause;
    if (!shorter)
        return; // a rest found longer when it is due is queued again
    // Rests end sooner: the queue is ordered anew.
    std::vector<Due> queued;
    while (!resting_.empty()) {
        queued.push_back(resting_.top());
        resting_.pop();
    }
    for (const Due& due : queued)
        if (Through* through = ThroughOf(due.id, due.exit);
            through && through->queued_at == due.at) {
            through->queued_at = FreeAt(*through);
            resting_.push({through->queued_at, due.id, due.exit});
        }
}

void HostSlots::SetLanes(std::size_t lanes) {
    lanes_ = lanes;
}

void HostSlots::SetExits(std::size_t exits) {
    open_.assign(std::max<std::size_t>(exits, 1), true);
    set_aside_ = false;
}

void HostSlots::SetOpen(Exit exit, bool open, std::int64_t now) {
    if (open_[exit] == open)
        return;
    open_[exit] = open;
    if (!open) {
        // Rests queued without the margin are found longer when due.
        set_aside_ = true;
        return;
    }
    // Rare (a proxy back from its rest): what waits may go through it.
    for (Id id = 0; id < slots_.size(); ++id) {
        if (!slots_[id].watched)
            continue;
        if (Through* through = ThroughOf(id, exit); through && !FreeAt(*through, now))
            Rest(id, *through, now);
        else
            Tell(id);
    }
}

bool HostSlots::Free(Id id, std::int64_t now, Exit exit) const {
    const Through* through = ThroughOf(id, exit);
    return !through || FreeAt(*through, now);
}

bool HostSlots::FreeThroughAny(Id id, std::int64_t now) const {
    std::size_t known_open = 0;
    for (const Through& through : slots_[id].through) {
        if (!open_[through.exit])
            continue;
        if (FreeAt(through, now))
            return true;
        ++known_open;
    }
    // An open exit it was never asked through is free.
    return known_open < static_cast<std::size_t>(std::count(open_.begin(), open_.end(), true));
}

void HostSlots::Asked(Id id, std::int64_t now, Exit exit) {
    Through& through = Touch(id, exit);
    ++through.busy;
    through.asked = true;
    through.last_asked = now;
}

void HostSlots::Done(Id id, const Visit* visit, std::int64_t now, Exit exit) {
    Through& through = Touch(id, exit);
    if (through.busy > 0)
        --through.busy;
    // A host that asks for a wait gets it from every lane and for every
    // domain that goes by this exit.
    if (const auto wait = visit ? AskedWait(*visit) : std::nullopt)
        through.held_until = std::max(through.held_until, now + *wait);
    if (through.busy > 0)
        return;
    if (!FreeAt(through, now))
        Rest(id, through, now);
    else if (slots_[id].watched && open_[exit])
        Tell(id);
}

void HostSlots::Rest(Id id, Through& through, std::int64_t now) {
    const std::int64_t at = FreeAt(through);
    if (through.busy > 0 || at <= now || through.queued_at == at)
        return;
    through.queued_at = at;
    resting_.push({at, id, through.exit});
}

void HostSlots::Watch(Id id, std::int64_t now) {
    if (slots_[id].watched)
        return;
    slots_[id].watched = true;
    if (FreeThroughAny(id, now)) {
        Tell(id);
        return;
    }
    // It frees by the clock, or by a lane's end.
    for (Through& through : slots_[id].through)
        if (open_[through.exit])
            Rest(id, through, now);
}

std::vector<HostSlots::Id> HostSlots::Freed(std::int64_t now) {
    while (!resting_.empty() && resting_.top().at <= now) {
        const Due due = resting_.top();
        resting_.pop();
        Through* through = ThroughOf(due.id, due.exit);
        if (through->queued_at != due.at)
            continue; // queued again for another time
        through->queued_at = kNotQueued;
        if (through->busy > 0)
            continue; // a lane's end queues it again
        if (FreeAt(*through) > now)
            Rest(due.id, *through, now); // the pause grew meanwhile
        else if (slots_[due.id].watched && open_[due.exit])
            Tell(due.id);
    }
    std::vector<Id> freed;
    freed.swap(freed_);
    for (const Id id : freed)
        slots_[id].told = false;
    return freed;
}

std::optional<std::int64_t> HostSlots::NextFree() {
    // A rest a lane went on since, or queued again, or through an exit set
    // aside, is no time to wake for.
    while (!resting_.empty()) {
        const Due& due = resting_.top();
        Through* through = ThroughOf(due.id, due.exit);
        if (through->queued_at == due.at && through->busy == 0 && open_[due.exit])
            return due.at;
        if (through->queued_at == due.at)
            through->queued_at = kNotQueued;
        resting_.pop();
    }
    return std::nullopt;
}

void HostSlots::Tell(Id id) {
    Slot& slot = slots_[id];
    slot.watched = false;
    if (!slot.told)
        freed_.push_back(id);
    slot.told = true;
}

} // namespace quillet

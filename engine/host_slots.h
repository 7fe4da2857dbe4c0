// What a run knows of each web host it asks: the lane on it, when it was
// last asked, the pause it is owed, and a wait it asked for.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

// Milliseconds of a run's own clock: the loop's tick, which wraps at 2^32,
// made into a count that does not.
class RunClock {
public:
    std::int64_t operator()(std::uint32_t tick) {
        if (!started_) {
            started_ = true;
            last_tick_ = tick;
        }
        // Signed: a caller that read the tick a little earlier gets a time
        // a little earlier, not one 49 days on.
        now_ += static_cast<std::int32_t>(tick - last_tick_);
        last_tick_ = tick;
        return now_;
    }

private:
    bool started_ = false;
    std::uint32_t last_tick_ = 0;
    std::int64_t now_ = 0;
};

// The slots own what belongs to each web host of a run: the lane on it, its
// last request, the pause it is owed with the margin several lanes add, and
// a wait it asked for with Retry-After (ten minutes at most). A host may be
// asked when no lane is on it and its pause and wait are over. The pause
// and the margin are the slots' own state, set when they change, and count
// for every host's last request. The slots something waits for are kept in
// order of when they are free, so a resting or held host costs nothing
// until then.
class HostSlots {
public:
    using Id = std::uint32_t;

    // The slot of `host`, made if it has none.
    Id Of(const std::string& host);
    // The slot of `host`, if it has one: one it has not is free.
    std::optional<Id> Find(const std::string& host) const {
        const auto it = by_name_.find(host);
        return it == by_name_.end() ? std::nullopt : std::optional<Id>(it->second);
    }
    const std::string& name(Id id) const { return slots_[id].name; }
    // Milliseconds between two requests to one host (0 or less: none).
    void SetPause(std::int32_t pause);
    // With several lanes a request leaves the browser a little after it is
    // asked for, more for one lane than another (up to 0.13 s seen on a
    // loaded machine): a host then gets a margin over the pause, so that it
    // never sees two requests closer than that. One lane keeps its rhythm.
    void SetLanes(std::size_t lanes);

    bool Free(Id id, std::int64_t now) const { return FreeAt(slots_[id]) <= now && !busy(id); }
    bool busy(Id id) const { return slots_[id].busy > 0; }
    // A lane asks the host now.
    void Asked(Id id, std::int64_t now);
    // The lane is done with it; `visit` is what became of its request.
    void Done(Id id, const Visit* visit, std::int64_t now);

    // Something waits for the slot: Freed() tells when it is free.
    void Watch(Id id);
    // The watched slots that are free at `now`, each told once.
    std::vector<Id> Freed(std::int64_t now);
    // When the first slot that rests or is held will be free; a slot that
    // nothing waits for may wake the run once, for nothing.
    std::optional<std::int64_t> NextFree();

private:
    static constexpr std::int32_t kHostMargin = 250;
    struct Slot {
        std::string name;
        std::size_t busy = 0; // lanes on it
        bool asked = false;
        std::int64_t last_asked = 0;
        std::int64_t held_until = 0;
        bool watched = false;
        bool resting = false; // in the queue of slots by when they are free
    };
    std::int64_t FreeAt(const Slot& slot) const;
    void Rest(Id id);
    // The watched slot is free: Freed() tells it.
    void Tell(Id id);

    std::vector<Slot> slots_;
    std::unordered_map<std::string, Id> by_name_;
    std::int32_t pause_ = 0;
    std::size_t lanes_ = 1;
    // Slots whose rest or hold runs, by when it ends.
    using Due = std::pair<std::int64_t, Id>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> resting_;
    // Watched slots found free, to be told.
    std::vector<Id> freed_;
};

} // namespace quillet

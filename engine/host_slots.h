// What a run knows of each web host it asks: the lane on it, when it was
// last asked, the pause it is owed, and a wait it asked for.
#pragma once

#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <tuple>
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

// The slots own what belongs to each web host of a run, through each exit
// the run's requests leave by (a proxy each; one exit where there are
// none): the lanes on it, its last request, the pause it is owed with the
// margin several lanes add, and a wait it asked for with Retry-After (ten
// minutes at most). A host may be asked through an exit when no lane is on
// it there and its pause and wait there are over; through different
// proxies it may be asked at once. The pause and the margin are the slots'
// own state, set when they change, and count for every host's last
// request. An exit set aside (a dead proxy) counts for no host until it is
// open again. A host keeps state only for the exits it was asked through,
// so the slots cost the same with one exit or many, and the ones something
// waits for are kept in order of when they are free, so a resting or held
// host costs nothing until then.
class HostSlots {
public:
    using Id = std::uint32_t;
    using Exit = std::uint16_t;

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
    // never sees two requests closer than that. One lane keeps its rhythm,
    // and so do lanes that each have a proxy of their own: through each,
    // the host hears from one lane. Once a proxy has been set aside, lanes
    // have moved between proxies, and the margin holds for the rest of
    // the run.
    void SetLanes(std::size_t lanes);
    // The run's requests leave by `exits` exits (one at first), all open.
    void SetExits(std::size_t exits);
    std::size_t exits() const { return open_.size(); }
    bool open(Exit exit) const { return open_[exit]; }
    // The exit is set aside or open again at `now`.
    void SetOpen(Exit exit, bool open, std::int64_t now);

    // The host may be asked through `exit` now.
    bool Free(Id id, std::int64_t now, Exit exit = 0) const;
    // ... through some open exit.
    bool FreeThroughAny(Id id, std::int64_t now) const;
    // A lane is on it through `exit`.
    bool busy(Id id, Exit exit = 0) const {
        const Through* through = ThroughOf(id, exit);
        return through && through->busy > 0;
    }
    // A lane asks the host now.
    void Asked(Id id, std::int64_t now, Exit exit = 0);
    // The lane is done with it; `visit` is what became of its request.
    void Done(Id id, const Visit* visit, std::int64_t now, Exit exit = 0);

    // Something waits for the slot: Freed() tells when it is free through
    // some open exit.
    void Watch(Id id, std::int64_t now);
    // The watched slots free at `now` through some exit, each told once.
    std::vector<Id> Freed(std::int64_t now);
    // When the first host that rests or is held through an open exit will
    // be free there; a slot that nothing waits for may wake the run once,
    // for nothing.
    std::optional<std::int64_t> NextFree();

private:
    static constexpr std::int32_t kHostMargin = 250;
    static constexpr std::int64_t kNotQueued = -1;
    // What a host has through one exit.
    struct Through {
        Exit exit = 0;
        std::uint16_t busy = 0; // lanes on it
        bool asked = false;
        std::int64_t last_asked = 0;
        std::int64_t held_until = 0;
        std::int64_t queued_at = kNotQueued; // in the queue of rests, for then
    };
    struct Slot {
        std::string name;
        std::vector<Through> through; // only the exits it was asked through
        bool watched = false;
        bool told = false; // in freed_
    };
    Through* ThroughOf(Id id, Exit exit);
    const Through* ThroughOf(Id id, Exit exit) const;
    Through& Touch(Id id, Exit exit);
    std::int64_t FreeAt(const Through& through) const;
    bool FreeAt(const Through& through, std::int64_t now) const {
        return through.busy == 0 && FreeAt(through) <= now;
    }
    // Queues the host's rest through the exit, if it rests at `now`.
    void Rest(Id id, Through& through, std::int64_t now);
    // The watched slot is free: Freed() tells it.
    void Tell(Id id);

    std::vector<Slot> slots_;
    std::unordered_map<std::string, Id> by_name_;
    std::int32_t pause_ = 0;
    std::size_t lanes_ = 1;
    std::vector<bool> open_ = {true};
    bool set_aside_ = false; // an exit was, in this run
    // Rests and holds that run, by when they end: (when, slot, exit).
    struct Due {
        std::int64_t at;
        Id id;
        Exit exit;
        friend bool operator>(const Due& a, const Due& b) {
            return std::tie(a.at, a.id, a.exit) > std::tie(b.at, b.id, b.exit);
        }
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<>> resting_;
    // Watched slots found free, to be told.
    std::vector<Id> freed_;
};

} // namespace quillet

// The pairs that wait to be taken, and which of them may go now.
#pragma once

#include "engine/host_slots.h"
#include "engine/pair_key.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet {

// A pair that waits to be taken: a line's next one, or one set apart
// (passed by its line while its own host was not free, left over from a
// list that changed, or a second try).
struct Candidate {
    PairKey key;
    int attempt = 1;
    std::uint32_t line = kNoId;
    bool walks = false;                // its line's next pair
    bool gated = false;                // one request of its template at a time
    std::uint32_t second_text = kNoId; // a second try's template, as its first try had it
    std::optional<std::string> host;   // worked out once
    // Exits (proxies) it is not to go through: a visit redone because the
    // one through them failed for them.
    std::vector<HostSlots::Exit> avoid;
};

// Every candidate, in run order, and those that may go as far as is
// known: a free lane takes the first of these, and one found held back is
// parked where it waits (at its host here, at its template's gate or at
// the window's end) until what holds it is free, so that no take walks
// what waits. Candidates are numbered; a number dropped is used again.
class ReadySet {
public:
    // A new candidate, waiting but not yet ready.
    std::uint32_t Add(Candidate candidate);
    // A candidate taken off both orders becomes `candidate`, waiting.
    void Put(std::uint32_t id, Candidate candidate);
    // Takes the candidate off both orders, keeping its number.
    void Unlist(std::uint32_t id) {
        waiting_.erase({candidates_[id].key, id});
        ready_.erase({candidates_[id].key, id});
    }
    void Drop(std::uint32_t id);
    // It may go, as far as is known.
    void Ready(std::uint32_t id) { ready_.insert({candidates_[id].key, id}); }

    // The first candidate that may go, taken off the ready order.
    std::optional<std::uint32_t> Next() {
        if (ready_.empty())
            return std::nullopt;
        const std::uint32_t id = ready_.begin()->second;
        ready_.erase(ready_.begin());
        return id;
    }
    // The first candidate, ready or not.
    std::optional<std::uint32_t> FirstWaiting() const {
        if (waiting_.empty())
            return std::nullopt;
        return waiting_.begin()->second;
    }
    template <typename Each> void ForEachWaiting(Each each) const {
        for (const auto& [key, id] : waiting_)
            each(key, id);
    }
    Candidate& operator[](std::uint32_t id) { return candidates_[id]; }
    const Candidate& operator[](std::uint32_t id) const { return candidates_[id]; }

    // The candidate waits for its host's slot.
    void ParkOnHost(HostSlots::Id slot, std::uint32_t id) { on_host_[slot].push_back(id); }
    // The slot is free: what waited for it is ready.
    void HostFreed(HostSlots::Id slot);
    // Forgets every candidate.
    void Clear();

private:
    using Entry = std::pair<PairKey, std::uint32_t>;
    std::vector<Candidate> candidates_;
    std::vector<std::uint32_t> unused_;
    std::set<Entry> ready_;   // may go, as far as known
    std::set<Entry> waiting_; // every candidate
    std::unordered_map<HostSlots::Id, std::vector<std::uint32_t>> on_host_;
};

} // namespace quillet

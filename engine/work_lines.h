// The run's work queues: lines of pairs that share what holds them back.
#pragma once

#include "engine/host_slots.h"
#include "engine/interned_texts.h"
#include "engine/pair_key.h"
#include "engine/ready_set.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet {

// A pair a line holds apart from its walk: a second try, or one left over
// from a list that changed. They come before the walk's pairs.
struct QueuedPair {
    PairKey key;
    int attempt = 1;
    std::uint32_t text = kNoId; // a second try's template and host, interned
    std::uint32_t host = kNoId;
};

// A line walks the domains by itself, over its services in list order, so
// a domain costs nothing until a line reaches it; it gives one pair at a
// time, its head, to the ready set.
struct WorkLine {
    std::vector<std::size_t> services; // list places, ascending
    std::optional<HostSlots::Id> slot; // its host's, for a line of one host
    bool by_template = false;
    std::deque<QueuedPair> queued;     // in run order
    std::size_t domain = 0, index = 0; // the walk's next pair
    std::uint32_t head = kNoId;        // the line's next pair as a candidate
};

// One line per web host for the templates whose host does not depend on
// the domain, so that what holds a host holds all of its templates at
// once; one per template for the others, each of whose pairs waits for
// its own host. Which key a template's line has is the caller's to say.
class WorkLines {
public:
    explicit WorkLines(std::size_t domains) : domains_(domains) {}

    std::size_t size() const { return lines_.size(); }
    WorkLine& operator[](std::uint32_t id) { return lines_[id]; }
    const WorkLine& operator[](std::uint32_t id) const { return lines_[id]; }

    // The line of `service_template`: the one of `host`, or the
    // template's own where `host` is "". A line made for it starts its
    // walk at domain `from`; the second is true then.
    std::pair<std::uint32_t, bool> LineFor(const std::u16string& service_template,
                                           const std::string& host, std::size_t from);
    // A list of `count` places, none in a line yet.
    void Places(std::size_t count) { line_of_place_.assign(count, kNoId); }
    // The place's pairs stand in `line`, behind the places before it.
    void Place(std::size_t place, std::uint32_t line);
    // The line of a list place; none for one beyond the list or passed over.
    std::uint32_t LineOfPlace(std::size_t place) const {
        return place < line_of_place_.size() ? line_of_place_[place] : kNoId;
    }

    // Its walk has pairs left (a line made for second tries has none).
    bool Walking(const WorkLine& line) const {
        return !line.services.empty() && line.domain < domains_;
    }
    static PairKey WalkPair(const WorkLine& line) {
        return {line.domain, line.services[line.index]};
    }
    // Moves the walk on to the next pair; false past the last domain.
    bool AdvanceWalk(WorkLine& line) const {
        if (++line.index == line.services.size()) {
            line.index = 0;
            ++line.domain;
        }
        return line.domain < domains_;
    }
    // Moves the line on past its next pair.
    void Advance(WorkLine& line) const {
        if (!line.queued.empty())
            line.queued.pop_front();
        else
            AdvanceWalk(line);
    }
    // The line's next pair as its candidate; `hosts` names a second
    // try's host.
    Candidate Head(std::uint32_t id, const Interned<std::string>& hosts) const;
    // What the line has not given out before domain `until`: its queued
    // pairs, then its walk's, each to `each(pair, walked)`.
    template <typename Each> void ForEachLeft(WorkLine& line, std::size_t until, Each each) const {
        for (const QueuedPair& queued : line.queued)
            each(queued.key, false);
        while (Walking(line) && line.domain < until) {
            each(WalkPair(line), true);
            if (!AdvanceWalk(line))
                break;
        }
    }
    void Clear();

private:
    std::size_t domains_;
    std::vector<WorkLine> lines_;
    std::vector<std::uint32_t> line_of_place_;
    std::unordered_map<std::string, std::uint32_t> by_host_;
    std::unordered_map<std::u16string, std::uint32_t> by_template_;
};

} // namespace quillet

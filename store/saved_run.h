// What an interrupted run had done, as its journal keeps it: the run's
// head (its domains, list, lanes and pause) and the visits that ended.
#pragma once

#include "engine/shard_plan.h"
#include "engine/visit.h"
#include "lists/string_list.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class RunRecord;
class VisitSchedule;

// What an interrupted run had done.
struct SavedRun {
    std::vector<std::u16string> domains;
    StringList templates; // the list as the run began
    std::size_t lanes = 1;
    std::u16string pause;         // the pause field's text as the run began
    std::string list_fingerprint; // of good.txt's bytes as the run began
    std::vector<Visit> visits;    // those that ended, in the order they did
    // Visits recorded from the first one that could not be read back on:
    // they are made again, and their rows go when the run goes on. Where the
    // file is damaged so that even they cannot be counted, `uncounted` is
    // set, and `unreadable` counts the one that did not read.
    std::size_t unreadable = 0;
    bool uncounted = false;
    // A shard's run: which one, and when it ended (seconds since 1970; 0
    // while it goes on).
    std::optional<Shard> shard;
    std::int64_t ended = 0;

    // The visits that did their pairs, into the record and the schedule of
    // the run that goes on: `now` is the loop's tick.
    void RestoreInto(RunRecord& record, VisitSchedule& schedule, std::uint32_t now) const;
    // "Прогон прерван: 37 из 100 доменов, осталось 2 512 посещений"
    std::u16string Summary() const;
    // Visits still to make: first tries not done, and second tries owed.
    std::size_t VisitsLeft() const;
    // The first tries the run makes of each domain: every service, or a
    // shard's share.
    std::vector<std::size_t> PairsOf() const;
};

// The fingerprint of a list's bytes: whether it changed since a run began.
std::string ListFingerprint(std::string_view bytes);
// The fingerprint of a run's domains, in their order.
std::string DomainsFingerprint(const std::vector<std::u16string>& domains);

// The longest a visit can take, in seconds: the longest pause the field
// takes, the page's reading and a margin. A journal saying more is damaged.
inline constexpr double kLongestVisitSeconds = 2'147'483.647 + 60;

} // namespace quillet

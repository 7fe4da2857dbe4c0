// One run split into parts that machines of a cluster run side by side:
// every web host belongs to one part, so that no host is asked by two
// machines and each is still asked one page at a time, the pause apart.
#pragma once

#include "engine/visit_schedule.h"
#include "lists/string_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

struct Shard {
    std::size_t index = 0; // 0 to count - 1, as a job array counts its tasks
    std::size_t count = 1;

    // "shard-2-of-8": the shard's folder in result/.
    std::string Name() const;
    // "--shard 2/8", as the command line gives it.
    std::string Option() const;
    friend bool operator==(const Shard&, const Shard&) = default;
};

// The most shards a run is split into.
inline constexpr std::size_t kMostShards = 10'000;

// "I/N" as the command line gives it; nothing where it is not one.
std::optional<Shard> ParseShard(std::string_view text);
// "N", a number of shards.
std::optional<std::size_t> ParseShardCount(std::string_view text);

// Which shard asks each web host of a run. Every machine works it out
// alike from the run's domains and templates alone: the hosts go, the
// busiest first, each to the shard with the fewest visits so far. A
// template whose host does not depend on the domain weighs a visit per
// domain on its host; one whose host does is weighed pair by pair.
class ShardPlan {
public:
    ShardPlan(const std::vector<std::u16string>& domains, const StringList& templates,
              std::size_t count);

    // The host a pair's request is scheduled under: the template's own host
    // where it does not depend on the domain, else the pair's.
    std::string PairHost(std::size_t domain, std::size_t place) const;
    // The template's host does not depend on the domain.
    bool Fixed(std::size_t place) const { return place < fixed_.size() && fixed_[place]; }
    std::size_t ShardOf(const std::string& host) const;
    // The first tries the shard makes.
    std::size_t VisitsOf(std::size_t shard) const { return visits_[shard]; }

private:
    const StringList& templates_;
    HostRule rule_;
    std::vector<std::optional<std::string>> fixed_; // by place
    std::unordered_map<std::string, std::size_t> shard_of_;
    std::vector<std::size_t> visits_;
};

// Keeps `schedule`, over these domains and templates, to the pairs of
// `shard`: another machine asks the other shards' hosts.
void KeepToShard(VisitSchedule& schedule, const std::vector<std::u16string>& domains,
                 const StringList& templates, const Shard& shard);

// How many first tries of each domain the shard makes.
std::vector<std::size_t> PairsOfShard(const std::vector<std::u16string>& domains,
                                      const StringList& templates, const Shard& shard);

} // namespace quillet

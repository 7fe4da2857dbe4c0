#include "engine/shard_plan.h"

#include "base/whole_number.h"

#include <algorithm>
#include <memory>
#include <queue>

namespace quillet {

std::string Shard::Name() const {
    return "shard-" + std::to_string(index) + "-of-" + std::to_string(count);
}

std::string Shard::Option() const {
    return "--shard " + std::to_string(index) + "/" + std::to_string(count);
}

namespace {

// As many digits as the most shards have.
constexpr std::size_t kShardDigits = 5;

} // namespace

std::optional<Shard> ParseShard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == text.npos)
        return std::nullopt;
    const auto index = DecimalDigits(text.substr(0, slash), kShardDigits);
    const auto count = ParseShardCount(text.substr(slash + 1));
    if (!index || !count || *index >= *count)
        return std::nullopt;
    return Shard{*index, *count};
}

std::optional<std::size_t> ParseShardCount(std::string_view text) {
    const auto count = DecimalDigits(text, kShardDigits);
    if (!count || *count < 1 || *count > kMostShards)
        return std::nullopt;
    return count;
}

ShardPlan::ShardPlan(const std::vector<std::u16string>& domains, const StringList& templates,
                     std::size_t count)
    : templates_(templates), rule_(AddressHosts(domains)),
      visits_(std::max<std::size_t>(count, 1), 0) {
    std::unordered_map<std::string, std::size_t> weight;
    fixed_.reserve(templates.Count());
    for (std::size_t place = 0; place < templates.Count(); ++place) {
        fixed_.push_back(rule_.fixed(templates[place]));
        if (fixed_.back()) {
            weight[*fixed_.back()] += domains.size();
            continue;
        }
        for (std::size_t d = 0; d < domains.size(); ++d)
            ++weight[rule_.of(d, templates[place])];
    }
    // The busiest host first, and among equals the first by name: the same
    // order on every machine.
    std::vector<std::pair<std::size_t, std::string>> hosts;
    hosts.reserve(weight.size());
    for (auto& [host, visits] : weight)
        hosts.emplace_back(visits, host);
    std::sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // The least loaded shard, the first of equals.
    using Load = std::pair<std::size_t, std::size_t>; // (visits, shard)
    std::priority_queue<Load, std::vector<Load>, std::greater<>> least;
    for (std::size_t s = 0; s < visits_.size(); ++s)
        least.push({0, s});
    for (const auto& [visits, host] : hosts) {
        const auto [load, shard] = least.top();
        least.pop();
        shard_of_.emplace(host, shard);
        visits_[shard] += visits;
        least.push({load + visits, shard});
    }
}

std::string ShardPlan::PairHost(std::size_t domain, std::size_t place) const {
    if (Fixed(place))
        return *fixed_[place];
    return rule_.of(domain, templates_[place]);
}

std::size_t ShardPlan::ShardOf(const std::string& host) const {
    const auto found = shard_of_.find(host);
    return found == shard_of_.end() ? 0 : found->second;
}

void KeepToShard(VisitSchedule& schedule, const std::vector<std::u16string>& domains,
                 const StringList& templates, const Shard& shard) {
    auto plan = std::make_shared<const ShardPlan>(domains, templates, shard.count);
    schedule.SetShare([plan, index = shard.index](const std::string& host) {
        return plan->ShardOf(host) == index;
    });
}

std::vector<std::size_t> PairsOfShard(const std::vector<std::u16string>& domains,
                                      const StringList& templates, const Shard& shard) {
    const ShardPlan plan(domains, templates, shard.count);
    // A template of a fixed host is the shard's for every domain or none.
    std::size_t fixed = 0;
    std::vector<std::size_t> by_domain;
    for (std::size_t s = 0; s < templates.Count(); ++s) {
        if (!plan.Fixed(s))
            by_domain.push_back(s);
        else if (plan.ShardOf(plan.PairHost(0, s)) == shard.index)
            ++fixed;
    }
    std::vector<std::size_t> pairs(domains.size(), fixed);
    for (std::size_t d = 0; d < domains.size(); ++d)
        for (const std::size_t s : by_domain)
            pairs[d] += plan.ShardOf(plan.PairHost(d, s)) == shard.index;
    return pairs;
}

} // namespace quillet

// How a run is split into shards: by web host, the same on every machine,
// balanced as far as the hosts allow.
#include "engine/shard_plan.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace quillet {
namespace {

TEST(Shard, TheCommandLineGivesIndexAndCount) {
    const struct {
        const char* text;
        std::optional<Shard> shard;
    } cases[] = {
        {"0/1", Shard{0, 1}},    {"2/8", Shard{2, 8}},  {"9999/10000", Shard{9999, 10000}},
        {"8/8", std::nullopt},   {"1/0", std::nullopt}, {"0/10001", std::nullopt},
        {"-1/3", std::nullopt},  {"1/", std::nullopt},  {"/3", std::nullopt},
        {"1 /3", std::nullopt},  {"a/b", std::nullopt}, {"2", std::nullopt},
        {"1/3/5", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseShard(c.text), c.shard) << c.text;
    EXPECT_EQ((Shard{2, 8}.Name()), "shard-2-of-8");
}

// Every pair in exactly one shard, every host with all its pairs in one,
// and no shard heavier than the lightest by more than the busiest host.
void ExpectAGoodSplit(const std::vector<std::u16string>& domains, const StringList& templates,
                      std::size_t count) {
    SCOPED_TRACE(std::to_string(count) + " shards");
    const ShardPlan plan(domains, templates, count);
    std::map<std::string, std::size_t> weight;
    std::vector<std::size_t> load(count, 0);
    for (std::size_t d = 0; d < domains.size(); ++d)
        for (std::size_t s = 0; s < templates.Count(); ++s) {
            const std::string host = plan.PairHost(d, s);
            const std::size_t shard = plan.ShardOf(host);
            ASSERT_LT(shard, count);
            ++load[shard];
            ++weight[host];
        }
    std::size_t all = 0, busiest = 0;
    for (std::size_t shard = 0; shard < count; ++shard) {
        EXPECT_EQ(plan.VisitsOf(shard), load[shard]) << "shard " << shard;
        all += load[shard];
    }
    EXPECT_EQ(all, domains.size() * templates.Count());
    for (const auto& [host, visits] : weight)
        busiest = std::max(busiest, visits);
    const auto [light, heavy] = std::minmax_element(load.begin(), load.end());
    EXPECT_LE(*heavy - *light, busiest);
    // Worked out again, as another machine does, it is the same.
    const ShardPlan again(domains, templates, count);
    for (const auto& [host, visits] : weight)
        EXPECT_EQ(again.ShardOf(host), plan.ShardOf(host)) << host;
}

TEST(ShardPlan, EveryHostIsInOneShardAndTheShardsAreBalanced) {
    // 40 hosts with one to five services each, as a real list has them.
    std::mt19937 random(27);
    StringList templates;
    for (int host = 0; host < 40; ++host)
        for (int k = 0, n = 1 + static_cast<int>(random() % 5); k < n; ++k)
            templates.Add(from_utf8("https://h" + std::to_string(host) + ".example/" +
                                    std::to_string(k) + "?q=site.ru"));
    std::vector<std::u16string> domains;
    for (int d = 0; d < 50; ++d)
        domains.push_back(from_utf8("d" + std::to_string(d) + ".example"));
    for (const std::size_t count : {1u, 2u, 3u, 4u, 8u, 40u, 64u})
        ExpectAGoodSplit(domains, templates, count);
}

TEST(ShardPlan, AHostThatDependsOnTheDomainIsPlacedPairByPair) {
    const StringList templates{u"http://site.ru/", u"https://www.site.ru/about",
                               u"https://one.example/site.ru"};
    std::vector<std::u16string> domains;
    for (int d = 0; d < 100; ++d)
        domains.push_back(from_utf8("site" + std::to_string(d) + ".example"));
    ExpectAGoodSplit(domains, templates, 4);
    const ShardPlan plan(domains, templates, 4);
    std::set<std::size_t> shards;
    for (std::size_t d = 0; d < domains.size(); ++d)
        shards.insert(plan.ShardOf(plan.PairHost(d, 0)));
    EXPECT_EQ(shards.size(), 3u) << "the domains' own sites fill the three shards left";
    // The fixed host's 100 visits sit in one shard; the 200 others fill
    // the other three, about 67 each.
    const std::size_t fixed = plan.ShardOf("one.example");
    EXPECT_EQ(plan.VisitsOf(fixed), 100u);
    for (std::size_t s = 0; s < 4; ++s) {
        if (s == fixed)
            continue;
        EXPECT_NEAR(static_cast<double>(plan.VisitsOf(s)), 200.0 / 3, 2.0) << s;
    }
}

} // namespace
} // namespace quillet

// A shard's share of a split run.
#include "engine/shard_share.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(ShardShare, ARunNotSplitIsAllMineAndAsksNoHost) {
    const ShardShare share;
    int asked = 0;
    EXPECT_FALSE(share.split());
    EXPECT_FALSE(share.ForeignTemplate("other.example"));
    EXPECT_FALSE(share.ForeignPair([&] {
        ++asked;
        return std::string("other.example");
    }));
    EXPECT_EQ(asked, 0); // a host costs a substitution and a parse
}

TEST(ShardShare, OnlyThePairsOfMyHostsAreMine) {
    ShardShare share;
    share.Set([](const std::string& host) { return host == "mine.example" || host.empty(); });
    EXPECT_TRUE(share.split());
    EXPECT_TRUE(share.ForeignTemplate("other.example"));
    EXPECT_FALSE(share.ForeignTemplate("mine.example"));
    // No fixed host: the template's pairs are judged one by one.
    EXPECT_FALSE(share.ForeignTemplate(""));
    EXPECT_TRUE(share.ForeignPair([] { return std::string("other.example"); }));
    EXPECT_FALSE(share.ForeignPair([] { return std::string("mine.example"); }));
    share.Passed();
    share.Passed();
    EXPECT_EQ(share.passed(), 2u);
}

} // namespace
} // namespace quillet

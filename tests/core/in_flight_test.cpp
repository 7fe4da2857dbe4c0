// The requests the lanes are on.
#include "engine/in_flight.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// A first try and the second try of the same pair are two requests; a
// request ends once.
TEST(InFlight, ARequestEndsOnceAndGivesBackWhatItHeld) {
    InFlight out;
    out.Add({{0, 1, 1}, u"t", HostSlots::Id{3}, false, 0, {}, kNoId});
    out.Add({{0, 1, 2}, u"t", std::nullopt, true, 1, {0}, 5});
    out.Add({{2, 0, 1}, u"u", HostSlots::Id{4}, false, 0, {}, kNoId});
    EXPECT_EQ(out.End({0, 2, 1}), std::nullopt);
    const auto second = out.End({0, 1, 2});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->gated);
    EXPECT_EQ(second->exit, 1);
    EXPECT_EQ(second->avoid, std::vector<HostSlots::Exit>{0});
    EXPECT_EQ(second->second_text, 5u);
    EXPECT_EQ(second->slot, std::nullopt);
    EXPECT_EQ(out.End({0, 1, 2}), std::nullopt);
    const auto first = out.End({0, 1, 1});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->slot, 3u);
    EXPECT_EQ(first->service_template, u"t");
    EXPECT_EQ(out.size(), 1u);
}

} // namespace
} // namespace quillet

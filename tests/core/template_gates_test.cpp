// Template gates: one request of a template at a time.
#include "engine/template_gates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TemplateGates, APairWaitsWhileItsTemplateIsAskedAndGoesOnceAtItsEnd) {
    TemplateGates gates;
    std::vector<std::uint32_t> released;
    const auto release = [&](std::uint32_t id) { released.push_back(id); };
    EXPECT_FALSE(gates.Hold(u"t", 1)); // nothing out
    gates.Enter(u"t");
    EXPECT_TRUE(gates.Hold(u"t", 4));
    EXPECT_TRUE(gates.Hold(u"t", 2));
    EXPECT_FALSE(gates.Hold(u"u", 5)); // another template
    gates.Leave(u"u", release);
    EXPECT_THAT(released, IsEmpty());
    gates.Leave(u"t", release);
    EXPECT_THAT(released, ElementsAre(4u, 2u));
    gates.Leave(u"t", release);
    EXPECT_THAT(released, ElementsAre(4u, 2u));
    EXPECT_FALSE(gates.Hold(u"t", 6));
}

// The candidates are made anew (the list changed): who waited is
// forgotten, but the request still out keeps its gate shut.
TEST(TemplateGates, ClearingWhoWaitsLeavesTheGateShut) {
    TemplateGates gates;
    std::vector<std::uint32_t> released;
    gates.Enter(u"t");
    EXPECT_TRUE(gates.Hold(u"t", 1));
    gates.ClearParked();
    EXPECT_TRUE(gates.Hold(u"t", 8));
    gates.Leave(u"t", [&](std::uint32_t id) { released.push_back(id); });
    EXPECT_THAT(released, ElementsAre(8u));
}

} // namespace
} // namespace quillet

// The queue assignment: which line a pair stands in, whose slot it keeps.
#include "engine/queue_assignment.h"

#include <gtest/gtest.h>

#include <map>

namespace quillet {
namespace {

TEST(QueueAssignment, TheAddressesHostIsFixedOnlyWhereTheDomainIsNotInIt) {
    const std::vector<std::u16string> domains = {u"a.example", u"b.example"};
    const HostRule rule = AddressHosts(domains);
    struct Case {
        std::u16string service_template;
        std::optional<std::string> fixed;
        std::string of_b; // the host for domain b.example
    };
    for (const Case& c :
         {Case{u"https://H0.example/check/site.ru", "h0.example", "h0.example"},
          Case{u"http://site.ru/x", std::nullopt, "b.example"},
          Case{u"http://site.ru.mirror.example/", std::nullopt, "b.example.mirror.example"},
          Case{u"site.ru/no-host", "", ""}}) {
        EXPECT_EQ(rule.fixed(c.service_template), c.fixed) << c.of_b;
        EXPECT_EQ(rule.of(1, c.service_template), c.of_b);
    }
}

// A template's fixed host is worked out once, and anew for new hosts.
TEST(QueueAssignment, AFixedHostIsAskedOnceATemplate) {
    QueueAssignment queues;
    EXPECT_FALSE(queues.knows_hosts());
    EXPECT_EQ(queues.FixedHost(u"t"), ""); // no hosts: every template its own line
    EXPECT_EQ(queues.HostOf(0, u"t"), "");
    std::map<std::u16string, int> asked;
    HostRule rule;
    rule.of = [](std::size_t d, const std::u16string&) { return "d" + std::to_string(d); };
    rule.fixed = [&](const std::u16string& t) -> std::optional<std::string> {
        ++asked[t];
        if (t == u"per-domain")
            return std::nullopt;
        return "fixed.example";
    };
    queues.SetHosts(rule);
    EXPECT_TRUE(queues.knows_hosts());
    EXPECT_EQ(queues.FixedHost(u"t"), "fixed.example");
    EXPECT_EQ(queues.FixedHost(u"t"), "fixed.example");
    EXPECT_EQ(queues.FixedHost(u"per-domain"), "");
    EXPECT_EQ(queues.FixedHost(u"per-domain"), "");
    EXPECT_EQ(asked[u"t"], 1);
    EXPECT_EQ(asked[u"per-domain"], 1);
    EXPECT_EQ(queues.HostOf(3, u"per-domain"), "d3");
    queues.SetHosts(rule);
    queues.FixedHost(u"t");
    EXPECT_EQ(asked[u"t"], 2);
}

// The templates of one host stand in its line under its slot; a template
// whose host depends on the domain has a line with no slot, and each of
// its pairs keeps the slot of its own host.
TEST(QueueAssignment, ALineAndASlotForEveryPair) {
    QueueAssignment queues;
    HostRule rule;
    rule.of = [](std::size_t d, const std::u16string& t) {
        return t == u"x" ? "d" + std::to_string(d) : std::string("one.example");
    };
    rule.fixed = [](const std::u16string& t) -> std::optional<std::string> {
        if (t == u"x")
            return std::nullopt;
        return "one.example";
    };
    queues.SetHosts(rule);
    WorkLines lines(4);
    const std::uint32_t a = queues.LineFor(lines, u"a", 1);
    const std::uint32_t b = queues.LineFor(lines, u"b", 2);
    const std::uint32_t x = queues.LineFor(lines, u"x", 2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, x);
    EXPECT_EQ(lines[a].domain, 1u);
    ASSERT_TRUE(lines[a].slot);
    EXPECT_EQ(queues.HostOfSlot(*lines[a].slot), "one.example");
    EXPECT_EQ(queues.SlotOf("one.example"), *lines[a].slot);
    EXPECT_FALSE(lines[x].slot);
    EXPECT_TRUE(lines[x].by_template);
    EXPECT_EQ(queues.FindSlot("d3"), std::nullopt);
    const HostSlots::Id d3 = queues.SlotOf(queues.HostOf(3, u"x"));
    EXPECT_EQ(queues.FindSlot("d3"), d3);
    EXPECT_NE(d3, *lines[a].slot);
}

} // namespace
} // namespace quillet

// Work lines: the run's queues of pairs.
#include "engine/work_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;

// The templates of one host share a line; one whose host depends on the
// domain ("") has its own, once however often it stands in the list.
TEST(WorkLines, ALinePerHostAndPerTemplateWithoutOne) {
    WorkLines lines(5);
    const auto [a, made_a] = lines.LineFor(u"https://h/1", "h", 2);
    const auto [b, made_b] = lines.LineFor(u"https://h/2", "h", 3);
    const auto [c, made_c] = lines.LineFor(u"http://site.ru/x", "", 0);
    const auto [d, made_d] = lines.LineFor(u"http://site.ru/x", "", 0);
    const auto [e, made_e] = lines.LineFor(u"http://site.ru/y", "", 0);
    EXPECT_TRUE(made_a && made_c && made_e);
    EXPECT_FALSE(made_b || made_d);
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, d);
    EXPECT_NE(c, e);
    EXPECT_NE(a, c);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[a].domain, 2u); // its walk starts where it was made
    EXPECT_FALSE(lines[a].by_template);
    EXPECT_TRUE(lines[c].by_template);
    lines.Clear();
    EXPECT_EQ(lines.size(), 0u);
    EXPECT_TRUE(lines.LineFor(u"https://h/1", "h", 0).second);
}

std::vector<PairKey> Walk(WorkLines& lines, WorkLine& line) {
    std::vector<PairKey> walked;
    while (lines.Walking(line)) {
        walked.push_back(WorkLines::WalkPair(line));
        lines.AdvanceWalk(line);
    }
    return walked;
}

TEST(WorkLines, AWalkGoesDomainByDomainOverItsPlaces) {
    WorkLines lines(3);
    lines.Places(5);
    const std::uint32_t id = lines.LineFor(u"t", "h", 1).first;
    lines.Place(1, id);
    lines.Place(4, id);
    EXPECT_EQ(lines.LineOfPlace(4), id);
    EXPECT_EQ(lines.LineOfPlace(0), kNoId);
    EXPECT_EQ(lines.LineOfPlace(9), kNoId); // beyond the list
    EXPECT_THAT(Walk(lines, lines[id]),
                ElementsAre(PairKey{1, 1}, PairKey{1, 4}, PairKey{2, 1}, PairKey{2, 4}));
    // A line with no places (made for second tries) has no walk.
    const std::uint32_t empty = lines.LineFor(u"u", "", 0).first;
    EXPECT_FALSE(lines.Walking(lines[empty]));
}

// Queued pairs (second tries, leftovers of a list that changed) come
// before the walk, and the head says which one is next.
TEST(WorkLines, QueuedPairsGoFirstAndTheHeadIsTheNextPair) {
    WorkLines lines(2);
    lines.Places(1);
    Interned<std::string> hosts;
    const std::uint32_t host = hosts.Id("h.example");
    const std::uint32_t id = lines.LineFor(u"t", "", 0).first;
    lines.Place(0, id);
    WorkLine& line = lines[id];
    line.queued.push_back({{0, 0}, 2, 0, host});
    Candidate head = lines.Head(id, hosts);
    EXPECT_EQ(head.key, (PairKey{0, 0}));
    EXPECT_EQ(head.attempt, 2);
    EXPECT_EQ(head.second_text, 0u);
    EXPECT_EQ(head.host, "h.example");
    EXPECT_TRUE(head.walks && head.gated);
    EXPECT_EQ(head.line, id);
    std::vector<std::pair<PairKey, bool>> left;
    lines.ForEachLeft(line, 1,
                      [&](const PairKey& key, bool walked) { left.emplace_back(key, walked); });
    EXPECT_EQ(left, (std::vector<std::pair<PairKey, bool>>{{{0, 0}, false}, {{0, 0}, true}}));
    line.domain = 0; // ForEachLeft walked it on
    lines.Advance(line);
    head = lines.Head(id, hosts);
    EXPECT_EQ(head.key, (PairKey{0, 0}));
    EXPECT_EQ(head.attempt, 1);
    EXPECT_EQ(head.host, std::nullopt);
    lines.Advance(line);
    EXPECT_EQ(lines.Head(id, hosts).key, (PairKey{1, 0}));
    lines.Advance(line);
    EXPECT_FALSE(lines.Walking(line));
}

} // namespace
} // namespace quillet

// The look-ahead window: how far ahead of the slowest domain lines go.
#include "engine/look_ahead_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LookAheadWindow, AboutAHundredThousandPairsAndTwoDomainsAtLeast) {
    struct Case {
        std::size_t places, domains;
    };
    for (const Case& c : {Case{0, 100'000}, Case{1, 100'000}, Case{1000, 100}, Case{3, 33'333},
                          Case{50'000, 2}, Case{60'000, 2}, Case{1'000'000, 2}}) {
        LookAheadWindow window;
        window.Size(c.places);
        EXPECT_EQ(window.domains(), c.domains) << c.places;
        EXPECT_FALSE(window.Beyond(c.domains - 1)) << c.places;
        EXPECT_TRUE(window.Beyond(c.domains)) << c.places;
    }
}

// What waits at the window's end goes when the first open domain moves,
// each once; a look that finds the same first open domain lets none go.
TEST(LookAheadWindow, ParkedCandidatesGoWhenTheWindowMoves) {
    LookAheadWindow window;
    window.Size(50'000); // two domains
    std::vector<bool> done(6, false);
    std::vector<std::uint32_t> released;
    const auto move = [&] {
        window.Move(
            done.size(), [&](std::size_t d) { return done[d]; },
            [&](std::uint32_t id) { released.push_back(id); });
    };
    window.Park(7);
    window.Park(3);
    move();
    EXPECT_THAT(released, IsEmpty());
    done[1] = true; // not the first open one
    move();
    EXPECT_THAT(released, IsEmpty());
    EXPECT_EQ(window.open_from(), 0u);
    done[0] = true;
    move();
    EXPECT_THAT(released, ElementsAre(7u, 3u));
    EXPECT_EQ(window.open_from(), 2u);
    EXPECT_FALSE(window.Beyond(3));
    EXPECT_TRUE(window.Beyond(4));
    move();
    EXPECT_THAT(released, ElementsAre(7u, 3u));
    // The whole run done: it stops at the last domain.
    done.assign(6, true);
    window.Park(9);
    move();
    EXPECT_EQ(window.open_from(), 6u);
    EXPECT_THAT(released, ElementsAre(7u, 3u, 9u));
}

TEST(LookAheadWindow, ClearForgetsWhatWaited) {
    LookAheadWindow window;
    window.Size(50'000);
    window.Park(1);
    window.Clear();
    std::vector<std::uint32_t> released;
    window.Move(
        1, [](std::size_t) { return true; }, [&](std::uint32_t id) { released.push_back(id); });
    EXPECT_THAT(released, IsEmpty());
    EXPECT_EQ(window.open_from(), 1u);
}

} // namespace
} // namespace quillet

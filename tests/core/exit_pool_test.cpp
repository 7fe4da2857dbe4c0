// The exits a run's lanes go by: which lane takes which proxy, and what a
// visit's end says of its proxy.
#include "engine/exit_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using Call = ExitPool::Call;

std::vector<Proxy> Proxies(std::size_t n) {
    std::vector<Proxy> proxies;
    for (std::size_t k = 0; k < n; ++k)
        proxies.push_back({Proxy::Kind::Http, "10.0.0." + std::to_string(k + 1), 3128, "", ""});
    return proxies;
}

std::vector<ExitPool::Exit> LaneExits(const ExitPool& pool, std::size_t lanes) {
    std::vector<ExitPool::Exit> exits;
    for (std::size_t k = 0; k < lanes; ++k)
        exits.push_back(pool.ExitOf(k));
    return exits;
}

Visit Ending(VisitOutcome outcome, int status = 0) {
    Visit visit;
    visit.outcome = outcome;
    visit.status = status;
    return visit;
}

Visit Loaded(int status = 200) {
    return Ending(VisitOutcome::Loaded, status);
}

Visit FaultOf(ProxyFault fault) {
    Visit visit = Ending(VisitOutcome::Failed);
    visit.proxy_fault = fault;
    return visit;
}

TEST(ExitPool, LanesAreGivenTheProxiesRoundRobin) {
    ExitPool shared(Proxies(2));
    shared.SetLanes(5);
    EXPECT_THAT(LaneExits(shared, 5), ElementsAre(0, 1, 0, 1, 0));
    ExitPool spares(Proxies(4));
    spares.SetLanes(2);
    EXPECT_THAT(LaneExits(spares, 2), ElementsAre(0, 1));
    EXPECT_EQ(spares.NameOf(1), "10.0.0.2:3128");
    ExitPool direct;
    direct.SetLanes(3);
    EXPECT_FALSE(direct.proxied());
    EXPECT_THAT(LaneExits(direct, 3), ElementsAre(0, 0, 0));
    EXPECT_EQ(direct.ProxyOf(0), nullptr);
    EXPECT_EQ(direct.NameOf(0), "");
}

// What one visit's end says, on a pool of three proxies, none suspected
// before: a proxy's own failure sets it aside and the visit goes again; a
// failure that may be the host's goes again through another proxy; a page
// the host answered is the service's, whatever its status.
TEST(ExitPool, WhatAVisitsEndSaysOfItsProxy) {
    struct Case {
        Visit visit;
        Call call;
        bool set_aside;
    };
    const Case cases[] = {
        {FaultOf(ProxyFault::Refused), Call::Again, true},
        {FaultOf(ProxyFault::Unreachable), Call::Again, true},
        {FaultOf(ProxyFault::Credentials), Call::Again, true},
        {Ending(VisitOutcome::Timeout), Call::Again, false},
        {Ending(VisitOutcome::Failed), Call::Again, false},
        {Loaded(502), Call::Again, false},
        {Loaded(504), Call::Again, false},
        {Loaded(200), Call::Counts, false},
        {Loaded(404), Call::Counts, false},
        {Loaded(500), Call::Counts, false},
        {Loaded(503), Call::Counts, false},
        {Ending(VisitOutcome::Stopped), Call::Counts, false},
        {Ending(VisitOutcome::Replaced), Call::Counts, false},
    };
    for (const Case& c : cases) {
        ExitPool pool(Proxies(3));
        pool.SetLanes(3);
        const auto judged = pool.Ended({0, 0, 1}, 1, c.visit, {}, 0);
        EXPECT_EQ(judged.call, c.call) << OutcomeName(c.visit.outcome) << " " << c.visit.status;
        EXPECT_EQ(!pool.open(1), c.set_aside) << OutcomeName(c.visit.outcome);
        // What goes again through another proxy for suspicion avoids this
        // one; one set aside is out of the way already.
        if (c.call == Call::Again && !c.set_aside) {
            EXPECT_THAT(judged.avoid, ElementsAre(1));
        }
        if (c.set_aside) {
            EXPECT_THAT(judged.avoid, ElementsAre());
        }
        // Without proxies nothing is ever held against the way out.
        ExitPool direct;
        EXPECT_EQ(direct.Ended({0, 0, 1}, 0, c.visit, {}, 0).call, Call::Counts);
    }
}

// A failure that went again through another proxy and failed there too is
// the service's; so is one with no other proxy to go through.
TEST(ExitPool, AFailureThroughTwoProxiesOrTheOnlyOneCounts) {
    ExitPool pool(Proxies(2));
    pool.SetLanes(2);
    EXPECT_EQ(pool.Ended({0, 0, 1}, 0, Loaded(502), {}, 0).call, Call::Again);
    EXPECT_EQ(pool.Ended({0, 0, 1}, 1, Loaded(502), {0}, 0).call, Call::Counts);
    ExitPool one(Proxies(1));
    one.SetLanes(1);
    EXPECT_EQ(one.Ended({0, 0, 1}, 0, Ending(VisitOutcome::Timeout), {}, 0).call, Call::Counts);
    EXPECT_TRUE(one.open(0));
    EXPECT_EQ(one.Ended({0, 1, 1}, 0, FaultOf(ProxyFault::Refused), {}, 0).call, Call::NoneLeft);
}

// A proxy is set aside after two timeouts in a row, each of a host that
// then loaded through another proxy; a page loaded through it in between,
// or a host that timed out through the other proxy too, keeps it.
TEST(ExitPool, TwoTimeoutsInARowWhileTheHostsLoadElsewhereSetAProxyAside) {
    const Visit timeout = Ending(VisitOutcome::Timeout);
    struct Step {
        ExitPool::Exit exit;
        Visit visit;
        std::vector<ExitPool::Exit> before;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // pair n for step n
        bool set_aside;
    };
    const std::vector<Case> cases = {
        {"two confirmed",
         {{0, timeout, {}}, {1, Loaded(), {0}}, {0, timeout, {}}, {1, Loaded(), {0}}},
         true},
        {"a load between",
         {{0, timeout, {}},
          {1, Loaded(), {0}},
          {0, Loaded(), {}},
          {0, timeout, {}},
          {1, Loaded(), {0}}},
         false},
        {"the host slow everywhere",
         {{0, timeout, {}}, {1, timeout, {0}}, {0, timeout, {}}, {1, Loaded(), {0}}},
         false},
        {"a gateway error is no load",
         {{0, timeout, {}}, {1, Loaded(502), {0}}, {0, timeout, {}}, {1, Loaded(), {0}}},
         false},
    };
    for (const Case& c : cases) {
        ExitPool pool(Proxies(2));
        pool.SetLanes(2);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // A redo is the same pair as the step before it.
            const std::size_t pair = step.before.empty() ? i : i - 1;
            pool.Ended({pair, 0, 1}, step.exit, step.visit, step.before, 0);
        }
        EXPECT_EQ(!pool.open(0), c.set_aside) << c.name;
    }
}

// The lanes of a proxy set aside stand in on a spare first, then on the
// exit with fewest lanes; one back from its rest takes a lane from the one
// most shared. Each rest is twice the one before, until a page loads.
TEST(ExitPool, SetAsideProxiesRestAndTheirLanesMove) {
    ExitPool pool(Proxies(3));
    pool.SetLanes(2);
    EXPECT_EQ(pool.Ended({0, 0, 1}, 0, FaultOf(ProxyFault::Refused), {}, 1000).call, Call::Again);
    EXPECT_THAT(LaneExits(pool, 2), ElementsAre(2, 1)); // the spare
    pool.Ended({0, 1, 1}, 2, FaultOf(ProxyFault::Unreachable), {}, 2000);
    EXPECT_THAT(LaneExits(pool, 2), ElementsAre(1, 1));
    EXPECT_EQ(pool.open(), 1u);
    EXPECT_EQ(pool.NextRestEnd(), 1000 + ExitPool::kFirstRest);
    EXPECT_THAT(pool.Rested(1000 + ExitPool::kFirstRest - 1), ElementsAre());
    EXPECT_THAT(pool.Rested(1000 + ExitPool::kFirstRest), ElementsAre(0));
    EXPECT_THAT(LaneExits(pool, 2), ElementsAre(0, 1));
    // Set aside again with nothing loaded through it: a longer rest.
    const std::int64_t again = 100'000;
    pool.Ended({0, 2, 1}, 0, FaultOf(ProxyFault::Refused), {}, again);
    EXPECT_EQ(pool.NextRestEnd(), 2000 + ExitPool::kFirstRest); // exit 2's first
    EXPECT_THAT(pool.Rested(again + 2 * ExitPool::kFirstRest - 1), ElementsAre(2));
    EXPECT_THAT(pool.Rested(again + 2 * ExitPool::kFirstRest), ElementsAre(0));
}

TEST(ExitPool, WithEveryProxySetAsideNoneIsLeft) {
    ExitPool pool(Proxies(2));
    pool.SetLanes(4);
    EXPECT_EQ(pool.Ended({0, 0, 1}, 0, FaultOf(ProxyFault::Refused), {}, 0).call, Call::Again);
    EXPECT_THAT(LaneExits(pool, 4), ElementsAre(1, 1, 1, 1));
    EXPECT_EQ(pool.Ended({0, 1, 1}, 1, FaultOf(ProxyFault::Credentials), {}, 0).call,
              Call::NoneLeft);
    EXPECT_EQ(pool.open(), 0u);
    // Back from their rests: the first takes every lane, the second one.
    EXPECT_THAT(pool.Rested(ExitPool::kFirstRest), ElementsAre(0, 1));
    EXPECT_EQ(pool.open(), 2u);
    EXPECT_THAT(LaneExits(pool, 4), ElementsAre(1, 0, 0, 0));
}

} // namespace
} // namespace quillet

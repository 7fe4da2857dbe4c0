// Lanes through proxies: each lane by its own, politeness per host and
// proxy, and proxies that fail set aside without costing a service its
// visit.
#include "engine/exit_pool.h"
#include "support/lane_drive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::LaneDrive;

std::vector<Proxy> Proxies(std::size_t n) {
    std::vector<Proxy> proxies;
    for (std::size_t k = 0; k < n; ++k)
        proxies.push_back({Proxy::Kind::Http, "10.0.0." + std::to_string(k + 1), 3128, "", ""});
    return proxies;
}

std::string NameOf(std::size_t k) {
    return "10.0.0." + std::to_string(k + 1) + ":3128";
}

// `count` templates on `hosts` hosts, in turn.
std::vector<std::u16string> Templates(std::size_t count, std::size_t hosts) {
    std::vector<std::u16string> templates;
    for (std::size_t k = 0; k < count; ++k)
        templates.push_back(u"https://h" + from_utf8(std::to_string(k % hosts)) + u".example/" +
                            from_utf8(std::to_string(k)) + u"/site.ru");
    return templates;
}

std::u16string HostOf(const std::u16string& url) {
    const auto start = url.find(u"//") + 2;
    return url.substr(start, url.find(u'/', start) - start);
}

// Every pair ended once, loaded, and through the proxy its request went by.
void ExpectEveryPairLoadedOnce(const LaneDrive& drive, std::size_t pairs) {
    std::map<std::u16string, std::string> went_by; // a pair's last request
    for (const auto& r : drive.requests())
        went_by[r.url] = r.proxy;
    std::set<std::u16string> ended;
    for (const Visit& visit : drive.visits) {
        EXPECT_EQ(visit.outcome, VisitOutcome::Loaded) << to_utf8(visit.address);
        EXPECT_EQ(visit.status, 200) << to_utf8(visit.address);
        EXPECT_TRUE(ended.insert(visit.address).second) << to_utf8(visit.address) << " twice";
        EXPECT_EQ(visit.proxy, went_by[visit.address]) << to_utf8(visit.address);
    }
    EXPECT_EQ(ended.size(), pairs);
}

// Requests to one host through one proxy stay the pause apart, and its
// margin where lanes share the proxy.
void ExpectPolitePerHostAndProxy(const LaneDrive& drive, std::uint64_t apart) {
    std::map<std::pair<std::u16string, std::string>, std::vector<std::uint64_t>> times;
    for (const auto& r : drive.requests())
        times[{HostOf(r.url), r.proxy}].push_back(r.at);
    for (const auto& [key, at] : times)
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], apart) << to_utf8(key.first) << " via " << key.second;
}

// Forty services on one host, four lanes: through four proxies the host
// is asked four at a time, through each the pause apart (a lane a proxy
// needs no margin), so the run takes about a quarter of the time it takes
// directly.
TEST(LaneExits, FourProxiesAskOneHostFourAtATime) {
    std::uint64_t direct_time = 0;
    {
        LaneDrive drive(4, {u"a.ru"}, Templates(40, 1));
        drive.pause = 1000;
        drive.Run();
        direct_time = drive.loop.elapsed();
        ASSERT_EQ(drive.visits.size(), 40u);
    }
    LaneDrive drive(4, {u"a.ru"}, Templates(40, 1));
    drive.pause = 1000;
    ExitPool pool(Proxies(4));
    drive.exits = &pool;
    std::vector<std::size_t> told;
    drive.events.proxies = [&](std::size_t open, std::size_t all) {
        EXPECT_EQ(all, 4u);
        told.push_back(open);
    };
    drive.Run();
    ExpectEveryPairLoadedOnce(drive, 40);
    ExpectPolitePerHostAndProxy(drive, 1000);
    std::map<std::string, int> carried;
    for (const auto& r : drive.requests())
        ++carried[r.proxy];
    EXPECT_EQ(carried.count(""), 0u) << "a request went directly";
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(carried[NameOf(k)], 10) << NameOf(k);
    EXPECT_LE(drive.loop.elapsed() * 10, direct_time * 3)
        << drive.loop.elapsed() << " ms against " << direct_time << " ms directly";
    EXPECT_EQ(told, std::vector<std::size_t>{4});
    // Each browser was given its lane's proxy once.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(drive.browsers[k]->proxies_told, std::vector<std::string>{NameOf(k)});
}

// A proxy dead from the start is set aside at its first request, a spare
// stands in for it, and the visit it spoiled goes again through another:
// no service loses its visit, none is counted twice.
TEST(LaneExits, ADeadProxyIsSetAsideAndItsVisitGoesAgain) {
    for (const ProxyFault fault :
         {ProxyFault::Refused, ProxyFault::Unreachable, ProxyFault::Credentials}) {
        LaneDrive drive(3, {u"a.ru", u"b.ru"}, Templates(12, 3));
        drive.pause = 500;
        drive.web->proxies[NameOf(1)].fault = fault;
        ExitPool pool(Proxies(4));
        drive.exits = &pool;
        std::vector<std::size_t> told;
        drive.events.proxies = [&](std::size_t open, std::size_t) { told.push_back(open); };
        drive.Run();
        ExpectEveryPairLoadedOnce(drive, 24);
        ExpectPolitePerHostAndProxy(drive, 750);
        std::map<std::string, int> carried;
        for (const auto& r : drive.requests())
            ++carried[r.proxy];
        EXPECT_EQ(carried[NameOf(1)], 1) << "the dead proxy was asked again";
        EXPECT_GT(carried[NameOf(3)], 0) << "the spare never stood in";
        for (const Visit& visit : drive.visits)
            EXPECT_NE(visit.proxy, NameOf(1));
        EXPECT_EQ(told, (std::vector<std::size_t>{4, 3}));
    }
}

// A proxy that dies during the run is set aside, and the run finishes
// through the others.
TEST(LaneExits, AProxyThatDiesDuringTheRunIsSetAside) {
    LaneDrive drive(2, {u"a.ru", u"b.ru", u"c.ru"}, Templates(10, 5));
    drive.pause = 1000;
    ExitPool pool(Proxies(2));
    drive.exits = &pool;
    drive.loop.post(4000, [&] { drive.web->proxies[NameOf(0)].fault = ProxyFault::Refused; });
    drive.Run();
    ExpectEveryPairLoadedOnce(drive, 30);
    std::uint64_t last_through_dead = 0;
    for (const auto& r : drive.requests())
        if (r.proxy == NameOf(0))
            last_through_dead = r.at;
    EXPECT_GE(last_through_dead, 4000u) << "it died before it carried anything";
    EXPECT_LT(last_through_dead, 5000u) << "it was asked long after it died";
    EXPECT_GT(drive.loop.elapsed(), 10'000u);
}

// With every proxy set aside, the lanes stop: the visits in progress are
// stopped, none counts, and the run says why once.
TEST(LaneExits, WithEveryProxyDeadTheLanesStop) {
    LaneDrive drive(2, {u"a.ru", u"b.ru"}, Templates(6, 3));
    for (std::size_t k = 0; k < 2; ++k)
        drive.web->proxies[NameOf(k)].fault = ProxyFault::Unreachable;
    ExitPool pool(Proxies(2));
    drive.exits = &pool;
    int none_left = 0;
    drive.events.no_proxy_left = [&] { ++none_left; };
    drive.Run();
    EXPECT_EQ(none_left, 1);
    for (const Visit& visit : drive.visits)
        EXPECT_EQ(visit.outcome, VisitOutcome::Stopped) << to_utf8(visit.address);
    EXPECT_EQ(drive.record.Counts().opened + drive.record.Counts().http_error, 0u);
    EXPECT_LE(drive.requests().size(), 4u);
}

// A proxy's own error page (a gateway's 502) sends the visit again through
// another proxy; only a host that fails through that one too has failed.
TEST(LaneExits, AProxysErrorPageCountsOnlyWhenTheHostFailsThroughAnotherToo) {
    LaneDrive drive(2, {u"a.ru"}, Templates(6, 6));
    drive.second_tries = false;
    drive.web->proxies[NameOf(0)].own_page = 502;
    const std::u16string failing = u"https://h4.example/4/a.ru";
    drive.web->statuses[failing] = 502;
    ExitPool pool(Proxies(2));
    drive.exits = &pool;
    drive.Run();
    ASSERT_EQ(drive.visits.size(), 6u);
    std::map<std::u16string, int> asked;
    for (const auto& r : drive.requests())
        ++asked[r.url];
    for (const Visit& visit : drive.visits) {
        const bool fails = visit.address == failing;
        EXPECT_EQ(visit.status, fails ? 502 : 200) << to_utf8(visit.address);
        if (!fails) {
            EXPECT_EQ(visit.proxy, NameOf(1)) << to_utf8(visit.address);
        }
        EXPECT_LE(asked[visit.address], 2) << to_utf8(visit.address);
    }
    EXPECT_EQ(asked[failing], 2);
    EXPECT_TRUE(pool.open(0)) << "a proxy that answers is not dead";
}

// A proxy whose requests never end costs each of them one wait: two such
// timeouts in a row, the hosts loading through the other proxy meanwhile,
// and it is set aside; no visit is told as timed out.
TEST(LaneExits, AProxyThatNeverAnswersIsSetAsideAfterTwoTimeouts) {
    LaneDrive drive(2, {u"a.ru"}, Templates(40, 40));
    drive.rules.page_wait = 2000;
    drive.web->load_time = 500;
    drive.web->proxies[NameOf(0)].black_hole = true;
    ExitPool pool(Proxies(2));
    drive.exits = &pool;
    drive.Run();
    ExpectEveryPairLoadedOnce(drive, 40);
    int through_hole = 0;
    for (const auto& r : drive.requests())
        through_hole += r.proxy == NameOf(0);
    // A third may go out while the host of the second is still loading
    // through the other proxy; none after that.
    EXPECT_GE(through_hole, ExitPool::kTimeoutsInARow);
    EXPECT_LE(through_hole, ExitPool::kTimeoutsInARow + 1);
    EXPECT_FALSE(pool.open(0));
}

// A proxy set aside is tried again after its rest, and carries requests
// again once it works.
TEST(LaneExits, AProxySetAsideIsTriedAgainAfterItsRest) {
    LaneDrive drive(2, {u"a.ru", u"b.ru", u"c.ru", u"d.ru"}, Templates(40, 4));
    drive.pause = 1000;
    drive.web->proxies[NameOf(0)].fault = ProxyFault::Refused;
    drive.loop.post(10'000, [&] { drive.web->proxies.erase(NameOf(0)); });
    ExitPool pool(Proxies(2));
    drive.exits = &pool;
    std::vector<std::size_t> told;
    drive.events.proxies = [&](std::size_t open, std::size_t) { told.push_back(open); };
    drive.Run();
    ExpectEveryPairLoadedOnce(drive, 160);
    std::vector<std::uint64_t> through_first;
    for (const auto& r : drive.requests())
        if (r.proxy == NameOf(0))
            through_first.push_back(r.at);
    ASSERT_GE(through_first.size(), 2u);
    EXPECT_EQ(through_first[0], 0u);
    EXPECT_GE(through_first[1], static_cast<std::uint64_t>(ExitPool::kFirstRest));
    EXPECT_EQ(told, (std::vector<std::size_t>{2, 1, 2}));
}

} // namespace
} // namespace quillet

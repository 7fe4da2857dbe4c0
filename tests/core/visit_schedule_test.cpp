// The visit schedule: which pair a free lane takes, and what is done.
#include "engine/visit_schedule.h"

#include "lists/substitution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace quillet {
namespace {

using ::testing::ElementsAre;

// Four lanes over a schedule: each round the oldest lane finishes and every
// free lane takes a pair. Returns the pairs in the order they were taken.
std::vector<std::pair<std::size_t, std::size_t>>
RunFourLanes(std::size_t domains, const std::vector<std::u16string>& templates) {
    StringList list;
    for (const auto& t : templates)
        list.Add(t);
    VisitSchedule schedule(domains, list, false);
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::vector<VisitPair> running;
    std::multiset<std::u16string> busy;
    // Four lanes; each round the oldest lane finishes and all free lanes take.
    for (int round = 0; round < 100 && !(schedule.AllTaken() && running.empty()); ++round) {
        while (running.size() < 4) {
            const auto next = schedule.Take(0);
            if (!next)
                break;
            const VisitPair* pair = &next->pair;
            EXPECT_EQ(busy.count(templates[pair->service]), 0u) << "two lanes on one template";
            busy.insert(templates[pair->service]);
            running.push_back(*pair);
            taken.emplace_back(pair->domain, pair->service);
        }
        EXPECT_FALSE(running.empty());
        if (running.empty())
            break;
        schedule.Done(running.front(), nullptr, 0);
        busy.erase(busy.find(templates[running.front().service]));
        running.erase(running.begin());
    }
    for (std::size_t d = 0; d < domains; ++d)
        EXPECT_TRUE(schedule.Finished(d));
    return taken;
}

TEST(VisitSchedule, EveryPairOnceInListOrderAndNeverTwoLanesOnATemplate) {
    for (const std::vector<std::u16string>& templates :
         {std::vector<std::u16string>{u"t0", u"t1", u"t2", u"t3"},
          // "t1" stands twice: one service, which waits for itself.
          std::vector<std::u16string>{u"t0", u"t1", u"t2", u"t1"}}) {
        const auto taken = RunFourLanes(3, templates);
        std::set<std::pair<std::size_t, std::size_t>> unique(taken.begin(), taken.end());
        EXPECT_EQ(taken.size(), 12u);
        EXPECT_EQ(unique.size(), 12u);
        if (templates[3] == u"t1")
            continue; // order gives way to the busy service there
        // Each domain's services come in list order.
        for (std::size_t d = 0; d < 3; ++d) {
            std::vector<std::size_t> order;
            for (const auto& [domain, service] : taken)
                if (domain == d)
                    order.push_back(service);
            EXPECT_THAT(order, ElementsAre(0u, 1u, 2u, 3u)) << "domain " << d;
        }
    }
}

TEST(VisitSchedule, ALaneFreedByAFastPageTakesTheNextPair) {
    const StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule(2, list, false);
    const auto first = schedule.Take(0);  // (0, a)
    const auto second = schedule.Take(0); // (0, b)
    ASSERT_TRUE(first && second);
    schedule.Done(second->pair, nullptr, 0); // b was fast
    const auto next = schedule.Take(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pair.domain, 0u);
    EXPECT_EQ(next->pair.service, 2u); // (0, c): the next in list order
    const auto then = schedule.Take(0);
    ASSERT_TRUE(then);
    EXPECT_EQ(then->pair.domain, 1u);
    EXPECT_EQ(then->pair.service, 1u); // (1, a) waits for a: (1, b) goes first
    EXPECT_FALSE(schedule.Take(0));    // a and c are busy, b of domain 1 is taken
}

// Visits every pair as one lane would: take, then done at once.
std::vector<std::pair<std::size_t, std::u16string>> TakeAll(VisitSchedule& schedule) {
    std::vector<std::pair<std::size_t, std::u16string>> taken;
    while (const auto next = schedule.Take(0)) {
        taken.emplace_back(next->pair.domain, next->service_template);
        schedule.Done(next->pair, nullptr, 0);
    }
    return taken;
}

TEST(VisitSchedule, TheListInUseIsReadAsTheRunGoes) {
    StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule(3, list, false);
    const auto first = schedule.Take(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->service_template, u"a");
    // The list changes under the run (a mode switch): the domain keeps its
    // number of services, and the places the new list no longer reaches are
    // passed over; the next domain walks the new list in full.
    list = StringList{u"m", u"n"};
    schedule.Done(first->pair, nullptr, 0);
    using Taken = std::pair<std::size_t, std::u16string>;
    EXPECT_THAT(TakeAll(schedule), ElementsAre(Taken{0, u"n"}, Taken{1, u"m"}, Taken{1, u"n"},
                                               Taken{2, u"m"}, Taken{2, u"n"}));
    for (std::size_t d = 0; d < 3; ++d)
        EXPECT_TRUE(schedule.Finished(d) && schedule.Started(d)) << d;
    EXPECT_TRUE(schedule.AllTaken());
}

TEST(VisitSchedule, ADomainThatStartsWithAnEmptyListHasNothingToVisit) {
    StringList list{u"a"};
    VisitSchedule schedule(2, list, false);
    const auto first = schedule.Take(0);
    ASSERT_TRUE(first);
    list.Clear();
    schedule.Done(first->pair, nullptr, 0);
    EXPECT_FALSE(schedule.Take(0));
    EXPECT_TRUE(schedule.AllTaken());
    EXPECT_TRUE(schedule.Finished(1));
    EXPECT_FALSE(schedule.Started(1)); // no report for it
}

TEST(VisitSchedule, OneServiceIsOnePairAtItsPlace) {
    const StringList list{u"a", u"b", u"c"};
    VisitSchedule schedule = VisitSchedule::OneService(list, 1);
    const auto only = schedule.Take(0);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->pair.service, 1u);
    EXPECT_EQ(only->service_template, u"b");
    EXPECT_FALSE(schedule.Take(0));
    EXPECT_FALSE(schedule.Finished(0));
    schedule.Done(only->pair, nullptr, 0);
    EXPECT_TRUE(schedule.Finished(0));
}

} // namespace
} // namespace quillet

namespace quillet {
namespace {

// The rule the schedule keeps, written as plainly as it can be: the first
// pair in run order that may go now, found by walking them all.
class PlainSchedule {
public:
    // Only the pairs whose host is `mine`, where a shard's share is given.
    PlainSchedule(const std::vector<std::u16string>& domains,
                  const std::vector<std::u16string>& templates, std::size_t lanes,
                  std::int32_t pause, const std::function<bool(const std::string&)>& mine = {})
        : domains_(domains), templates_(templates), lanes_(lanes), pause_(pause) {
        for (std::size_t d = 0; d < domains.size(); ++d)
            for (std::size_t s = 0; s < templates.size(); ++s)
                if (!mine || mine(HostOf({d, s, 1})))
                    first_.push_back({{d, s, 1}, false, false, 0});
    }

    std::size_t Made() const { return first_.size() + second_.size(); }

    std::optional<VisitPair> Take(std::int64_t now) {
        const bool first_done =
            std::all_of(first_.begin(), first_.end(), [](const Pair& p) { return p.done; });
        for (Pair& p : first_done ? second_ : first_) {
            if (p.taken || now < p.not_before || Busy(p.pair.service) || !HostFree(p, now))
                continue;
            p.taken = true;
            Host& host = hosts_[HostOf(p.pair)];
            ++host.busy;
            host.asked = true;
            host.last = now;
            flying_.push_back(p.pair);
            return p.pair;
        }
        return std::nullopt;
    }

    void SetPause(std::int32_t pause) { pause_ = pause; }

    void Done(const VisitPair& pair, const Visit& visit, std::int64_t now) {
        flying_.erase(std::find_if(flying_.begin(), flying_.end(), [&](const VisitPair& f) {
            return f.domain == pair.domain && f.service == pair.service;
        }));
        Host& host = hosts_[HostOf(pair)];
        --host.busy;
        const bool asks_wait =
            (visit.status == 429 || visit.status == 503) && visit.retry_after > 0;
        const std::int64_t wait = std::min<std::int64_t>(visit.retry_after * 1000LL, 600'000);
        if (asks_wait)
            host.held_until = std::max(host.held_until, now + wait);
        auto& pairs = pair.attempt == 1 ? first_ : second_;
        for (Pair& p : pairs)
            if (p.pair.domain == pair.domain && p.pair.service == pair.service)
                p.done = true;
        if (pair.attempt == 1 && WorthASecondTry(visit)) {
            Pair retry{{pair.domain, pair.service, 2}, false, false, asks_wait ? now + wait : now};
            second_.insert(std::upper_bound(second_.begin(), second_.end(), retry,
                                            [](const Pair& a, const Pair& b) {
                                                return std::tie(a.pair.domain, a.pair.service) <
                                                       std::tie(b.pair.domain, b.pair.service);
                                            }),
                           retry);
        }
    }

private:
    struct Pair {
        VisitPair pair;
        bool taken, done;
        std::int64_t not_before;
    };
    struct Host {
        int busy = 0;
        bool asked = false;
        std::int64_t last = 0, held_until = 0;
    };
    std::string HostOf(const VisitPair& pair) const {
        return AddressHost(BrowserSubstitution(templates_[pair.service], domains_[pair.domain]));
    }
    bool Busy(std::size_t service) const {
        return std::any_of(flying_.begin(), flying_.end(), [&](const VisitPair& f) {
            return templates_[f.service] == templates_[service];
        });
    }
    bool HostFree(const Pair& p, std::int64_t now) {
        const std::string name = HostOf(p.pair);
        if (name.empty())
            return true;
        const Host& host = hosts_[name];
        const std::int32_t pause = lanes_ > 1 && pause_ > 0 ? pause_ + 250 : pause_;
        return host.busy == 0 && (!host.asked || now >= host.last + pause) &&
               now >= host.held_until;
    }

    std::vector<std::u16string> domains_, templates_;
    std::size_t lanes_;
    std::int32_t pause_;
    std::vector<Pair> first_, second_;
    std::vector<VisitPair> flying_;
    std::map<std::string, Host> hosts_;
};

// Random runs: lanes take and end pairs at random moments, with pages that
// fail or ask for a wait; the schedule must give every lane the pair the
// plain rule gives, on hosts of one domain, of every domain, and none, with
// a template that stands twice and a domain that is one of the hosts. Every
// other run is a shard's, with a random half of the hosts its own.
TEST(VisitSchedule, EveryTakeIsTheFirstPairThatMayGoNow) {
    const std::vector<std::u16string> pool = {u"https://h0.example/a/site.ru",
                                              u"https://h0.example/b/site.ru",
                                              u"https://h1.example/site.ru",
                                              u"http://site.ru/x",
                                              u"http://site.ru/y",
                                              u"http://site.ru.mirror.example/",
                                              u"site.ru/no-host",
                                              u"https://h1.example/site.ru"};
    const std::vector<std::u16string> names = {u"a.example", u"h0.example", u"c.example",
                                               u"d.example", u"e.example"};
    std::mt19937 random(20261216);
    for (int round = 0; round < 1000; ++round) {
        StringList list;
        std::vector<std::u16string> templates;
        for (std::size_t i = 0, n = 1 + random() % 7; i < n; ++i) {
            templates.push_back(pool[random() % pool.size()]);
            list.Add(templates.back());
        }
        const std::vector<std::u16string> domains(names.begin(),
                                                  names.begin() + 1 + random() % names.size());
        const std::size_t lanes = 1 + random() % 4;
        std::int32_t pause = std::array{0, 100, 1000}[random() % 3];
        std::function<bool(const std::string&)> mine;
        if (round % 2) {
            const std::size_t salt = random();
            mine = [salt](const std::string& host) {
                return (std::hash<std::string>{}(host) ^ salt) % 2 == 0;
            };
        }
        VisitSchedule schedule(domains.size(), list, true);
        schedule.SetHosts(AddressHosts(domains));
        if (mine)
            schedule.SetShare(mine);
        schedule.slots().SetLanes(lanes);
        schedule.slots().SetPause(pause);
        PlainSchedule plain(domains, templates, lanes, pause, mine);

        std::uint32_t now = 5000;
        std::vector<VisitPair> flying;
        for (int step = 0; step < 2000 && !(schedule.AllTaken() && flying.empty()); ++step) {
            while (flying.size() < lanes) {
                const auto taken = schedule.Take(now);
                const auto expected = plain.Take(now);
                ASSERT_EQ(taken.has_value(), expected.has_value()) << "round " << round;
                if (!taken)
                    break;
                ASSERT_EQ(taken->pair.domain, expected->domain) << "round " << round;
                ASSERT_EQ(taken->pair.service, expected->service) << "round " << round;
                ASSERT_EQ(taken->pair.attempt, expected->attempt) << "round " << round;
                flying.push_back(taken->pair);
            }
            now += static_cast<std::uint32_t>(random() % 700);
            if (random() % 40 == 0) { // the pause field changes
                pause = std::array{0, 100, 1000}[random() % 3];
                schedule.slots().SetPause(pause);
                plain.SetPause(pause);
            }
            if (flying.empty())
                continue;
            const std::size_t k = random() % flying.size();
            Visit visit;
            visit.domain = flying[k].domain;
            visit.service = flying[k].service;
            visit.attempt = flying[k].attempt;
            visit.service_template = templates[visit.service];
            visit.outcome = VisitOutcome::Loaded;
            visit.status = 200;
            switch (random() % 8) {
            case 0:
                visit.outcome = VisitOutcome::Failed;
                break;
            case 1:
                visit.status = 429;
                visit.retry_after = 1 + static_cast<int>(random() % 3);
                break;
            case 2:
                visit.status = 503;
                break;
            default:
                break;
            }
            schedule.Done(flying[k], &visit, now);
            plain.Done(flying[k], visit, now);
            flying.erase(flying.begin() + static_cast<std::ptrdiff_t>(k));
        }
        EXPECT_TRUE(schedule.AllTaken() && flying.empty()) << "round " << round;
        EXPECT_EQ(schedule.Planned(), plain.Made()) << "round " << round;
        for (std::size_t d = 0; d < domains.size(); ++d)
            EXPECT_TRUE(schedule.Finished(d)) << "round " << round << " domain " << d;
    }
}

// A host held by Retry-After does not let the others open every domain of
// a long run: lines wait at the window's end until it comes back.
TEST(VisitSchedule, LinesRunAheadOfAHeldHostOnlySoFar) {
    const StringList list{u"https://held.example/site.ru", u"https://free.example/site.ru"};
    constexpr std::size_t kDomains = 200'000;
    std::vector<std::u16string> domains(kDomains, u"x.example");
    VisitSchedule schedule(kDomains, list, false);
    schedule.SetHosts(AddressHosts(domains));
    const auto first = schedule.Take(0);
    ASSERT_TRUE(first && first->host == "held.example");
    Visit wait;
    wait.status = 429;
    wait.retry_after = 600;
    wait.outcome = VisitOutcome::Loaded;
    schedule.Done(first->pair, &wait, 0);
    std::size_t ahead = 0;
    while (const auto next = schedule.Take(0)) {
        EXPECT_EQ(next->host, "free.example");
        schedule.Done(next->pair, nullptr, 0);
        ++ahead;
    }
    // About 100,000 pairs of two services: some 50,000 domains, not 200,000.
    EXPECT_GT(ahead, 40'000u);
    EXPECT_LT(ahead, 60'000u);
    EXPECT_FALSE(schedule.AllTaken());
    // Once the host may be asked again, the run goes on to its end.
    std::size_t rest = 0;
    while (const auto next = schedule.Take(600'000)) {
        schedule.Done(next->pair, nullptr, 600'000);
        ++rest;
    }
    EXPECT_EQ(1 + ahead + rest, 2 * kDomains);
    EXPECT_TRUE(schedule.AllTaken());
}

} // namespace
} // namespace quillet

// Parallel lanes of the multi-site run: the schedule, and the run driving
// several stand-in browsers.
#include "run_fixture.h"
#include "runs/lane_schedule.h"

#include <gmock/gmock.h>

#include <memory>
#include <set>

namespace quillet {
namespace {

using ::testing::ElementsAre;

// Four lanes over a schedule: each round the oldest lane finishes and every
// free lane takes a pair. Returns the pairs in the order they were taken.
std::vector<std::pair<std::size_t, std::size_t>>
RunFourLanes(std::size_t domains, const std::vector<std::u16string>& templates) {
    LaneSchedule schedule(domains, templates);
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::vector<LanePair> running;
    std::multiset<std::u16string> busy;
    // Four lanes; each round the oldest lane finishes and all free lanes take.
    for (int round = 0; round < 100 && !(schedule.AllTaken() && running.empty()); ++round) {
        while (running.size() < 4) {
            const auto pair = schedule.Take();
            if (!pair)
                break;
            EXPECT_EQ(busy.count(templates[pair->service]), 0u) << "two lanes on one template";
            busy.insert(templates[pair->service]);
            running.push_back(*pair);
            taken.emplace_back(pair->domain, pair->service);
        }
        EXPECT_FALSE(running.empty());
        if (running.empty())
            break;
        schedule.Done(running.front());
        busy.erase(busy.find(templates[running.front().service]));
        running.erase(running.begin());
    }
    for (std::size_t d = 0; d < domains; ++d)
        EXPECT_EQ(schedule.Open(d), 0u);
    return taken;
}

TEST(LaneSchedule, EveryPairOnceInListOrderAndNeverTwoLanesOnATemplate) {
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

TEST(LaneSchedule, ALaneFreedByAFastPageTakesTheNextPair) {
    LaneSchedule schedule(2, {u"a", u"b", u"c"});
    const auto first = schedule.Take();  // (0, a)
    const auto second = schedule.Take(); // (0, b)
    ASSERT_TRUE(first && second);
    schedule.Done(*second); // b was fast
    const auto next = schedule.Take();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->domain, 0u);
    EXPECT_EQ(next->service, 2u); // (0, c): the next in list order
    const auto then = schedule.Take();
    ASSERT_TRUE(then);
    EXPECT_EQ(then->domain, 1u);
    EXPECT_EQ(then->service, 1u);  // (1, a) waits for a: (1, b) goes first
    EXPECT_FALSE(schedule.Take()); // a and c are busy, b of domain 1 is taken
}

// A multi-site run with lanes, each lane a stand-in browser of its own.
class Lanes : public testing::RunFixture {
protected:
    void SetUp() override {
        std::string good;
        for (int i = 0; i < 6; ++i)
            good += "https://s" + std::to_string(i) + "/site.ru\r\n";
        write_list("good.txt", good);
        write_list("bad.txt", "");
        control.LoadServiceList();
        view.make_lane = [this](std::size_t k) -> Browser* {
            if (k == 0)
                return &browser; // the main browser is the first lane
            auto lane = std::make_unique<testing::FakeBrowser>(loop);
            lane->on_end = [this, k](LoadId id, const std::u16string& url, int status) {
                control.LaneLoadEnd(k, id, url, status);
            };
            lane->on_error = [this, k](LoadId id, const std::u16string& reason, bool cancelled) {
                control.LaneLoadError(k, id, reason, cancelled);
            };
            lane->load_time = browser.load_time;
            lane->load_times = browser.load_times;
            extra.push_back(std::move(lane));
            return extra.back().get();
        };
    }
    void start(const std::u16string& domains, std::size_t lanes) {
        act([&] {
            control.SetDomains(domains);
            control.SetLanes(lanes);
            control.Timer2Timer();
        });
    }
    std::vector<testing::FakeBrowser::Request> all_requests() const {
        auto all = browser.requests;
        for (const auto& lane : extra)
            all.insert(all.end(), lane->requests.begin(), lane->requests.end());
        return all;
    }
    std::vector<std::unique_ptr<testing::FakeBrowser>> extra;
    std::u16string progress_at_start;
};

TEST_F(Lanes, FourLanesVisitEveryPairOnceInAboutAQuarterOfTheTime) {
    view.Edit2 = u"2";
    browser.load_time = 1500;
    start(u"one.com\ntwo.com\nthree.com\nfour.com", 4);
    EXPECT_THAT(view.lanes_opened, ElementsAre(4u));
    EXPECT_EQ(view.lanes_closed, 1);
    const auto requests = all_requests();
    ASSERT_EQ(requests.size(), 24u);
    std::set<std::u16string> urls;
    for (const auto& r : requests)
        urls.insert(r.url);
    EXPECT_EQ(urls.size(), 24u);
    // 24 visits of 2 s (1.5 s page, then the rest of the pause) on 4 lanes.
    EXPECT_EQ(loop.elapsed(), 12'000u + 5000u);
    // Each domain's report: all six rows, in list order.
    for (const char* domain : {"one.com", "two.com", "three.com", "four.com"}) {
        const std::string report =
            testing::read_bytes(result(std::string("visits-") + domain + ".csv"));
        std::string expected = "template,address,outcome,status,seconds,error\n";
        for (int i = 0; i < 6; ++i)
            expected += "https://s" + std::to_string(i) + "/site.ru,https://s" + std::to_string(i) +
                        "/" + domain + ",loaded,200,1.500,\n";
        EXPECT_EQ(report, expected);
        EXPECT_TRUE(std::filesystem::exists(result(std::string("BB-") + domain + ".txt")));
    }
    EXPECT_EQ(view.progress, u"готово: 24 открыто, 0 с ошибкой HTTP, 0 не открылись");
}

TEST_F(Lanes, TheTimeLeftCountsEveryLane) {
    view.Edit2 = u"10";
    browser.load_time = 100;
    loop.post(1, [&] { progress_at_start = view.progress; });
    start(u"one.com\ntwo.com", 4);
    // 12 visits of 10 s on 4 lanes: 30 s, not 2 minutes.
    EXPECT_EQ(progress_at_start.substr(progress_at_start.find(u'·')), u"· осталось ≈ 30 с");
}

TEST_F(Lanes, NoTwoLanesAskOneServiceAtOnce) {
    view.Edit2 = u"0";
    browser.load_time = 1000;
    start(u"a.com\nb.com\nc.com", 8); // more lanes than services
    // Requests per service never overlap in time.
    const auto requests = all_requests();
    ASSERT_EQ(requests.size(), 18u);
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint64_t> at;
        for (const auto& r : requests)
            if (r.url.find(u"https://s" + std::u16string(1, char16_t(u'0' + i)) + u"/") == 0)
                at.push_back(r.at);
        std::sort(at.begin(), at.end());
        ASSERT_EQ(at.size(), 3u);
        EXPECT_GE(at[1] - at[0], 1000u);
        EXPECT_GE(at[2] - at[1], 1000u);
    }
}

TEST_F(Lanes, StopEndsEveryLaneAtOnce) {
    view.Edit2 = u"1";
    browser.load_time = std::nullopt; // pages that never end
    loop.post(3000, [&] { control.StopClick(); });
    start(u"one.com\ntwo.com", 3);
    EXPECT_EQ(all_requests().size(), 3u);
    int stops = browser.stops;
    for (const auto& lane : extra)
        stops += lane->stops;
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(loop.elapsed(), 3000u); // no sound's wait
    EXPECT_EQ(testing::read_bytes(result("visits-one.com.csv")),
              "template,address,outcome,status,seconds,error\n"
              "https://s0/site.ru,https://s0/one.com,stopped,,3.000,\n"
              "https://s1/site.ru,https://s1/one.com,stopped,,3.000,\n"
              "https://s2/site.ru,https://s2/one.com,stopped,,3.000,\n");
    EXPECT_FALSE(std::filesystem::exists(result("visits-two.com.csv")));
    EXPECT_TRUE(std::filesystem::exists(result("BB-two.com.txt")));
    EXPECT_EQ(view.lanes_closed, 1);
}

TEST_F(Lanes, ThePauseIsReadForEveryVisit) {
    view.Edit2 = u"1";
    browser.load_time = 100;
    loop.post(1500, [&] { view.Edit2 = u"5"; });
    start(u"one.com", 2);
    // Two lanes: visits at 0 and 1 s with a pause of 1 s; those at 2 s read 5 s.
    std::vector<std::uint64_t> at;
    for (const auto& r : all_requests())
        at.push_back(r.at);
    std::sort(at.begin(), at.end());
    EXPECT_THAT(at, ElementsAre(0u, 0u, 1000u, 1000u, 2000u, 2000u));
    EXPECT_EQ(loop.elapsed(), 2000u + 5000u + 5000u); // the last two waited 5 s
}

} // namespace
} // namespace quillet

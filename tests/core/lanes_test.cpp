// Parallel lanes of the multi-site run: the run driving several stand-in
// browsers.
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace quillet {
namespace {

using ::testing::ElementsAre;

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
    }
    void start(const std::u16string& domains, std::size_t count) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains, count)); });
    }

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
    // 24 visits of 2 s (1.5 s page, then the rest of the pause) on 4 lanes;
    // once, a host's margin over the pause holds a lane back.
    EXPECT_EQ(loop.elapsed(), 12'000u + 250u + 5000u);
    // Each domain's report: all six rows, in list order.
    for (const char* domain : {"one.com", "two.com", "three.com", "four.com"}) {
        const std::string report =
            testing::read_bytes(result(std::string("visits-") + domain + ".csv"));
        std::string expected = "template,address,outcome,status,seconds,error,note,domain_shown,"
                               "try,look,page,link,proxy\n";
        for (int i = 0; i < 6; ++i)
            expected += "https://s" + std::to_string(i) + "/site.ru,https://s" + std::to_string(i) +
                        "/" + domain + ",loaded,200,1.500,,,,1,,content,,\n";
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
    loop.post(3000, [&] { control.Stop(); });
    start(u"one.com\ntwo.com", 3);
    EXPECT_EQ(all_requests().size(), 3u);
    int stops = browser.stops;
    for (const auto& lane : lanes)
        stops += lane->stops;
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(loop.elapsed(), 3000u); // no sound's wait
    EXPECT_EQ(
        testing::read_bytes(result("visits-one.com.csv")),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://s0/site.ru,https://s0/one.com,stopped,,3.000,,,,1,,,,\n"
        "https://s1/site.ru,https://s1/one.com,stopped,,3.000,,,,1,,,,\n"
        "https://s2/site.ru,https://s2/one.com,stopped,,3.000,,,,1,,,,\n");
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

// Politeness: templates on three hosts, eight lanes. Never two lanes on one
// host, a host asked again no sooner than the pause, a host that asked for a
// wait left alone for it, and every pair still visited once.
TEST_F(Lanes, EveryHostIsAskedOneAtATimeAndThePauseApart) {
    std::string good;
    for (const char* host : {"a.example", "B.example", "c.example"})
        for (int i = 0; i < 3; ++i)
            good += "https://" + std::string(host) + "/s" + std::to_string(i) + "/site.ru\r\n";
    write_list("good.txt", good);
    control.LoadServiceList();
    view.Edit2 = u"1";
    browser.load_time = 300;
    // b answers its first request with 429 and Retry-After: 5.
    browser.first_statuses[u"https://B.example/s0/one.com"] = {429};
    browser.retry_afters[u"https://B.example/s0/one.com"] = 5;
    start(u"one.com\ntwo.com", 8);

    const auto requests = all_requests();
    std::set<std::u16string> urls;
    for (const auto& r : requests)
        urls.insert(r.url);
    EXPECT_EQ(urls.size(), 18u);         // every pair
    EXPECT_EQ(requests.size(), 18u + 1); // and the 429 once more
    for (const char16_t* host :
         {u"https://a.example/", u"https://B.example/", u"https://c.example/"}) {
        std::vector<std::uint64_t> at;
        for (const auto& r : requests)
            if (r.url.rfind(host, 0) == 0)
                at.push_back(r.at);
        std::sort(at.begin(), at.end());
        for (std::size_t i = 1; i < at.size(); ++i)
            EXPECT_GE(at[i] - at[i - 1], 1000u) << ::testing::PrintToString(host) << " " << i;
    }
    // Nothing went to b for five seconds after its 429 (answered at 0.3 s).
    for (const auto& r : requests) {
        if (r.url.rfind(u"https://B.example/", 0) == 0 && r.at > 0) {
            EXPECT_GE(r.at, 300u + 5000u) << ::testing::PrintToString(r.url);
        }
    }
}

TEST_F(Lanes, AFreeLaneSaysWhichHostItWaitsFor) {
    write_list("good.txt", "https://one.example/a/site.ru\r\nhttps://one.example/b/site.ru\r\n");
    control.LoadServiceList();
    view.Edit2 = u"10";
    browser.load_time = 100;
    std::u16string seen;
    loop.post(2000, [&] { seen = view.progress; });
    start(u"x.com", 2);
    EXPECT_NE(seen.find(u"ждёт one.example"), std::u16string::npos)
        << ::testing::PrintToString(seen);
    EXPECT_EQ(all_requests().size(), 2u);
    // The pause, and the margin a host gets when several lanes run.
    EXPECT_EQ(all_requests()[1].at, 10'000u + 250u);
}

// A run of thousands of domains says where it is as a reader reads it.
TEST_F(Lanes, ALargeRunsProgressGroupsItsDigits) {
    write_list("good.txt", "https://s0/site.ru\r\n");
    control.LoadServiceList();
    view.Edit2 = u"0";
    std::u16string domains;
    for (int d = 0; d < 1200; ++d)
        domains += u"d" + std::u16string(1, char16_t(u'a' + d % 26)) + u".example\n";
    loop.post(1, [&] { progress_at_start = view.progress; });
    start(domains, 1);
    EXPECT_EQ(progress_at_start.substr(0, progress_at_start.find(u'·')),
              u"домен 1 из 1\u00A0200, сервис 1 из 1 ");
    EXPECT_EQ(all_requests().size(), 1200u);
}

// Pages that take longer the more of them load at once, as on a machine
// with fewer cores than lanes: 8 s alone, 32 s when four load, beyond the
// 30 s wait. The lanes are taken out of use as pages miss the wait, and
// the second tries go on one lane: every page ends loaded, none is left a
// time-out (a service that would count as not working).
TEST_F(Lanes, ALoadedMachineTakesLanesOutOfUseAndNoServiceIsLeftTimedOut) {
    view.Edit2 = u"0";
    browser.load_time = std::nullopt;
    browser.web_->load_time_alone = 8'000;
    std::vector<std::u16string> progress;
    view.on_progress = [&](const std::u16string& text) { progress.push_back(text); };
    start(u"one.com\ntwo.com", 4);
    const auto contains = [](const std::u16string& text, std::u16string_view part) {
        return text.find(part) != std::u16string::npos;
    };
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const auto& text) {
        return contains(text, u"браузеров 1 из 4: страницы грузятся медленно");
    })) << "the progress line says why lanes are held back";
    for (const char* domain : {"one.com", "two.com"}) {
        const std::string report =
            testing::read_bytes(result(std::string("visits-") + domain + ".csv"));
        std::map<std::string, std::string> last; // a service's last try
        std::istringstream rows(report.substr(report.find('\n') + 1));
        for (std::string row; std::getline(rows, row);)
            last[row.substr(0, row.find(','))] = row;
        ASSERT_EQ(last.size(), 6u) << report;
        for (const auto& [service, row] : last)
            EXPECT_NE(row.find(",loaded,200,"), std::string::npos) << row;
    }
}

} // namespace
} // namespace quillet

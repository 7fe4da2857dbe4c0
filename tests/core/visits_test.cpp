// Long runs the user can follow and stop: the timer's rhythm, Stop in each
// run and phase, every visit's outcome in the report, and the progress line.
#include "reports/progress.h"
#include "support/run_fixture.h"
#include "texts/counts.h"
#include "texts/run_texts.h"

#include <gmock/gmock.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_bytes;

class LongRun : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\nhttps://c/site.ru\r\n"
                               "https://d/site.ru\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        control.LoadServiceList();
        view.Edit1 = u"ex.com";
    }
    void start_multi(const std::u16string& domains) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains)); });
    }
    std::string report(const std::string& domain) {
        return read_bytes(result("visits-" + domain + ".csv"));
    }
};

TEST_F(LongRun, TheTimerKeepsItsRhythmWhatEverThePagesTake) {
    // Pages of 3 s with a pause of 20: a request every 20 s from the first.
    browser.load_time = 3000;
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(100'000);
    EXPECT_THAT(browser.times(), ElementsAre(1000u, 21'000u, 41'000u, 61'000u));
    ASSERT_FALSE(Timer1.enabled());
}

TEST_F(LongRun, APageLongerThanThePeriodMovesTheNextRequestToTheNextDueTick) {
    browser.load_times[u"https://a/ex.com"] = 25'000;
    act([&] { control.StartAutomaticRun(); });
    const std::uint64_t start = loop.elapsed();
    loop.run_for(70'000);
    ASSERT_GE(browser.requests.size(), 3u);
    EXPECT_EQ(browser.requests[0].at - start, 1000u);
    EXPECT_EQ(browser.requests[1].at - start, 41'000u);
    EXPECT_EQ(browser.requests[2].at - start, 61'000u);
}

TEST_F(LongRun, StopInsideAWaitStopsThePageAndStartGoesOnWithTheNextService) {
    browser.load_time = std::nullopt; // pages that never end
    act([&] { control.StartAutomaticRun(); });
    EXPECT_TRUE(view.stop_allowed);
    loop.post(5000, [&] { control.Stop(); }); // inside the first page's wait
    loop.run_for(5000);
    EXPECT_EQ(loop.elapsed(), 5000u); // the wait ended at once
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_EQ(browser.stops, 1);
    EXPECT_FALSE(view.stop_allowed);
    loop.run_for(60'000);
    EXPECT_EQ(browser.requests.size(), 1u); // nothing more
    EXPECT_THAT(view.messages, IsEmpty());  // no finishing message
    EXPECT_EQ(ServiceIndex, 1);
    EXPECT_EQ(view.progress, u"остановлено: 0 открыто, 0 с ошибкой HTTP, 1 не открылись");
    EXPECT_EQ(
        report("ex.com"),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://a/site.ru,https://a/ex.com,stopped,,4.000,,,,1,,,,\n");

    browser.load_time = 100;
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(90'000);
    EXPECT_THAT(browser.urls(), ElementsAre(u"https://a/ex.com", u"https://b/ex.com",
                                            u"https://c/ex.com", u"https://d/ex.com"));
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    // The report goes on where it stopped.
    EXPECT_THAT(report("ex.com"), ::testing::HasSubstr("ex.com,stopped,"));
    EXPECT_THAT(report("ex.com"), ::testing::HasSubstr("https://d/ex.com,loaded,200,0.100,"));
}

TEST_F(LongRun, StopInsideThePauseOnlyStopsTheTimer) {
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(5000); // the first page has loaded; the next tick is at 21 s
    act([&] { control.Stop(); });
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_EQ(browser.stops, 0);
    EXPECT_EQ(ServiceIndex, 1);
    loop.run_for(60'000);
    EXPECT_EQ(browser.requests.size(), 1u);
    EXPECT_THAT(report("ex.com"), ::testing::HasSubstr("https://a/ex.com,loaded,200,0.100,"));
}

TEST_F(LongRun, StopIsOnlyForTheAutomaticAndTheMultiSiteRun) {
    EXPECT_FALSE(control.can_stop()); // no run
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    act([&] { control.NextManualStep(); }); // a manual step
    loop.run_for(2000);
    EXPECT_FALSE(control.can_stop());
    act([&] { control.Stop(); });
    EXPECT_EQ(browser.stops, 0);
}

TEST_F(LongRun, StopInTheMultiSiteRunEndsTheVisitsAndWritesTheListsWithoutTheSound) {
    view.Edit2 = u"2";
    browser.load_times[u"https://b/one.com"] = 60'000;
    loop.post(3000, [&] { control.Stop(); }); // inside the wait for b
    start_multi(u"one.com\ntwo.com");
    EXPECT_THAT(browser.urls(), ElementsAre(u"https://a/one.com", u"https://b/one.com"));
    EXPECT_EQ(browser.stops, 1);
    EXPECT_TRUE(std::filesystem::exists(result("BB-one.com.txt")));
    EXPECT_TRUE(std::filesystem::exists(result("BB-two.com.txt")));
    EXPECT_EQ(desktop.events,
              std::vector<std::string>{"open file://" + (program_dir() / "result").string()});
    EXPECT_EQ(
        report("one.com"),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://a/site.ru,https://a/one.com,loaded,200,0.100,,,,1,,content,,\n"
        "https://b/site.ru,https://b/one.com,stopped,,1.000,,,,1,,,,\n");
    EXPECT_FALSE(std::filesystem::exists(result("visits-two.com.csv")));
    EXPECT_EQ(view.progress, u"остановлено: 1 открыто, 0 с ошибкой HTTP, 1 не открылись");
}

TEST_F(LongRun, StopInsideTheMultiSiteRunsPauseAndDuringItsResultPhase) {
    view.Edit2 = u"10";
    loop.post(5000, [&] { control.Stop(); }); // inside the pause after a
    start_multi(u"one.com");
    EXPECT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(loop.elapsed(), 5000u); // at once, and no 5 s for the sound

    // In the result phase Stop can do nothing: the sound's wait runs out.
    loop.post(0, [&] {}); // nothing pending at the start
    view.Edit2 = u"0";
    desktop.events.clear();
    bool stop_was_allowed = true;
    const std::uint64_t started = loop.elapsed();
    loop.post(4 * 100 + 2000, [&] {
        stop_was_allowed = control.can_stop();
        control.Stop();
    });
    start_multi(u"one.com");
    EXPECT_FALSE(stop_was_allowed);
    EXPECT_EQ(desktop.events.front(), "play Sound.wav");
    EXPECT_EQ(loop.elapsed() - started, 4 * 100 + 5000u);
}

TEST_F(LongRun, EveryVisitsOutcomeIsReportedAndSummed) {
    write_list("good.txt", "https://ok/site.ru\r\nhttps://missing/\r\n\"q\",x/site.ru\r\n"
                           "https://never/\r\n");
    control.LoadServiceList();
    browser.statuses[u"https://missing/"] = 404;
    browser.failures[u"\"q\",x/ex.com"] = u"Could not connect: Connection refused";
    browser.load_times[u"https://never/"] = 1'000'000;
    view.Edit2 = u"1";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(100'000);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    // The one that failed and the one that timed out get a second try (a
    // 404 does not), after every first try.
    EXPECT_EQ(
        report("ex.com"),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://ok/site.ru,https://ok/ex.com,loaded,200,0.100,,,,1,,content,,\n"
        "https://missing/,https://missing/,loaded,404,0.100,,,,1,,error,,\n"
        "\"\"\"q\"\",x/site.ru\",\"\"\"q\"\",x/ex.com\",failed,,0.100,Could not connect: "
        "Connection refused,,,1,,,,\n"
        "https://never/,https://never/,timeout,,30.000,,,,1,,,,\n"
        "\"\"\"q\"\",x/site.ru\",\"\"\"q\"\",x/ex.com\",failed,,0.100,Could not connect: "
        "Connection refused,,,2,,,,\n"
        "https://never/,https://never/,timeout,,30.000,,,,2,,,,\n");
    // Each service counted once, by its last try.
    EXPECT_EQ(view.progress, u"готово: 1 открыто, 1 с ошибкой HTTP, 2 не открылись");
}

TEST_F(LongRun, ManualVisitsAreReportedWhenTheRoundEnds) {
    write_list("bad.txt", "https://m1/site.ru\r\nhttps://m2/site.ru\r\n");
    browser.statuses[u"https://m2/ex.com"] = 500;
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    EXPECT_EQ(view.progress, u"bad.txt: 2 сервиса");
    for (int i = 0; i < 3; ++i) {
        act([&] { control.NextManualStep(); });
        loop.run_for(3000);
        if (i == 0) {
            EXPECT_EQ(view.progress, u"ex.com: сервис 1 из 2, осталось 1");
        }
    }
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    EXPECT_EQ(
        report("ex.com"),
        "template,address,outcome,status,seconds,error,note,domain_shown,try,look,page,link,proxy\n"
        "https://m1/site.ru,https://m1/ex.com,loaded,200,0.100,,,,1,,content,,\n"
        "https://m2/site.ru,https://m2/ex.com,loaded,500,0.100,,,,1,,error,,\n");
}

TEST_F(LongRun, TheProgressLineCountsUpWithTheTimeLeft) {
    EXPECT_EQ(view.progress, u"good.txt: 4 сервиса");
    browser.load_time = 3000;
    act([&] { control.StartAutomaticRun(); });
    std::u16string in_the_wait;
    loop.post(1500, [&] { in_the_wait = view.progress; }); // inside the first step's wait
    loop.run_for(5000); // the first page is in: 3 s a page, 20 s a period
    EXPECT_EQ(in_the_wait, u"ex.com: сервис 1 из 4 · осталось ≈ 1 мин");
    EXPECT_EQ(view.progress, u"ex.com: сервис 1 из 4 · осталось ≈ 1 мин");
    EXPECT_DOUBLE_EQ(view.progress_fraction, 0.25);
    loop.run_for(20'000); // the second step
    EXPECT_EQ(view.progress, u"ex.com: сервис 2 из 4 · осталось ≈ 40 с");
    EXPECT_DOUBLE_EQ(view.progress_fraction, 0.5);

    // Refused while the single-site run is on: none of its pages is asked.
    start_multi(u"refused.com");
    EXPECT_TRUE(control.single_run_active());
    loop.run_for(60'000);
    for (const auto& url : browser.urls())
        EXPECT_EQ(url.find(u"refused.com"), std::u16string::npos) << to_utf8(url);
    EXPECT_EQ(browser.requests.size(), 4u);

    view.Edit2 = u"5";
    std::u16string in_the_run;
    loop.post(1000, [&] { in_the_run = view.progress; });
    start_multi(u"one.com\ntwo.com");
    EXPECT_EQ(in_the_run, u"домен 1 из 2, сервис 1 из 4 · осталось ≈ 40 с");
}

TEST(Progress, CountsTimesAndEstimates) {
    const std::pair<std::size_t, const char16_t*> counts[] = {
        {0, u"0 сервисов"},   {1, u"1 сервис"},     {3, u"3 сервиса"},  {5, u"5 сервисов"},
        {11, u"11 сервисов"}, {14, u"14 сервисов"}, {21, u"21 сервис"}, {312, u"312 сервисов"}};
    for (const auto& [n, text] : counts)
        EXPECT_EQ(texts::CountWithNoun(n, u"сервис", u"сервиса", u"сервисов"), text);

    const std::pair<double, const char16_t*> times[] = {
        {0, u"осталось ≈ 0 с"},          {40.4, u"осталось ≈ 40 с"},
        {89, u"осталось ≈ 1 мин"},       {91, u"осталось ≈ 2 мин"},
        {3599, u"осталось ≈ 1 ч 0 мин"}, {4320, u"осталось ≈ 1 ч 12 мин"},
        {-5, u"осталось ≈ 0 с"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(texts::TimeLeft(seconds), text) << seconds;

    // 500 services at 20 s: about 2.8 hours; pages slower than the pause
    // take whole periods on the timer's rhythm, or their own time otherwise.
    EXPECT_DOUBLE_EQ(SecondsLeft(500, 20, 3, true), 10'000);
    EXPECT_DOUBLE_EQ(SecondsLeft(10, 20, 25, true), 400);
    EXPECT_DOUBLE_EQ(SecondsLeft(10, 20, 25, false), 250);
    EXPECT_DOUBLE_EQ(SecondsLeft(10, 0, 1.5, true), 15);
}

} // namespace
} // namespace quillet

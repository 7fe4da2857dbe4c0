#include "support/run_fixture.h"

#include <gmock/gmock.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SingleSiteRun : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt",
                   "https://a/?q=site.ru\r\n  https://b/site.ru/SITE.RU\t\r\nhttps://c/\r\n");
        write_list("bad.txt", " https://m1/site.ru \r\nhttps://m2/site.ru\r\nhttps://m3/\r\n");
        control.LoadServiceList();
        view.Edit1 = u"ex.com";
    }
};

TEST_F(SingleSiteRun, AutomaticRunVisitsEveryServiceThenFinishes) {
    act([&] { control.StartAutomaticRun(); });
    EXPECT_TRUE(view.single_active);
    loop.run_for(30'000);
    EXPECT_EQ(view.Edit3, u"  https://b/site.ru/SITE.RU\t"); // the template, not the address
    loop.run_for(40'000);

    // Trimmed, the placeholder replaced in its own case only.
    EXPECT_THAT(browser.urls(),
                ElementsAre(u"https://a/?q=ex.com", u"https://b/ex.com/SITE.RU", u"https://c/"));
    // About 1 s, 21 s and 41 s after the click: the pause counts from each tick.
    const auto t = browser.times();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], 1000u);
    EXPECT_NEAR(double(t[1]), 21'000, 300);
    EXPECT_NEAR(double(t[2]), 41'000, 300);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    EXPECT_EQ(ServiceIndex, 0);
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_EQ(Timer1.interval(), 20'000u);
    EXPECT_FALSE(view.single_active);
    EXPECT_EQ(view.Edit4, u"https://c/");
    EXPECT_THAT(loop.error_boxes, IsEmpty());
}

TEST_F(SingleSiteRun, EachStepWaitsForItsOwnPageAndNoTickStartsASecondStep) {
    // The first tick changes the period, so the timer's next tick falls due
    // while the step still waits for its page.
    view.Edit2 = u"2";
    browser.load_time = 3500;
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(60'000);
    EXPECT_THAT(browser.urls(),
                ElementsAre(u"https://a/?q=ex.com", u"https://b/ex.com/SITE.RU", u"https://c/"));
    const auto t = browser.times();
    EXPECT_GE(t[1] - t[0], 3500u);
    EXPECT_GE(t[2] - t[1], 3500u);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
}

TEST_F(SingleSiteRun, APageThatNeverFinishesHoldsTheRunAtMostThirtySeconds) {
    view.Edit2 = u"1";
    browser.load_time = std::nullopt;
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(40'000);
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_NEAR(double(browser.requests[1].at - browser.requests[0].at), 31'000, 1'100);
}

TEST_F(SingleSiteRun, PauseZeroNeverStallsAndStartRestartsAStoppedRun) {
    view.Edit2 = u"0";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(2'000);
    EXPECT_EQ(browser.requests.size(), 3u);
    EXPECT_EQ(view.messages.size(), 1u);
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(2'000);
    EXPECT_EQ(browser.requests.size(), 6u);
    EXPECT_EQ(view.messages.size(), 2u);
}

// At pause 0 the next page is asked for as soon as the last has ended: its
// look, which the view tells a few frames later, does not hold the run, and
// every visit's look is in the report all the same.
TEST_F(SingleSiteRun, AtPauseZeroAPagesLookDoesNotHoldTheNextPage) {
    view.Edit2 = u"0";
    browser.web_->look_delay = 30; // after the page's end; its load takes 100
    const std::u16string pages[] = {u"https://a/?q=ex.com", u"https://b/ex.com/SITE.RU",
                                    u"https://c/"};
    for (std::uint64_t i = 0; i < 3; ++i)
        browser.web_->looks[pages[i]] = {0x1111 * (i + 1), false};
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(2'000);
    const auto t = browser.times();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_LT(t[1] - t[0], 100u + 30u);
    EXPECT_LT(t[2] - t[1], 100u + 30u);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    const std::string report = testing::read_bytes(result("visits-ex.com.csv"));
    for (const char* look : {",0000000000001111,", ",0000000000002222,", ",0000000000003333,"})
        EXPECT_NE(report.find(look), std::string::npos) << look << "\n" << report;
}

TEST_F(SingleSiteRun, StartDuringARunDoesNotMoveTheNextTick) {
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(1'500);
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(20'000);
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_NEAR(double(browser.requests[1].at), 21'000, 300);
}

TEST_F(SingleSiteRun, PauseThatIsNotANumberStopsTheRunWithOneBox) {
    view.Edit2 = u"2O";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(10'000);
    EXPECT_THAT(loop.error_boxes, ElementsAre("'2O' is not a valid integer value."));
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_THAT(browser.requests, IsEmpty());
    EXPECT_EQ(ServiceIndex, 0);
    EXPECT_EQ(view.Edit3, u"");

    view.Edit2 = u"2";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(1'200);
    EXPECT_EQ(browser.requests.size(), 1u);
}

TEST_F(SingleSiteRun, ManualStepsCountDownAndStartOverAfterTheEnd) {
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    EXPECT_EQ(view.manual_controls, true);

    std::vector<std::u16string> labels;
    for (int k = 0; k < 5; ++k) {
        act([&] { control.NextManualStep(); });
        labels.push_back(view.Label2);
        loop.run_for(1'500);
    }
    EXPECT_THAT(labels,
                ElementsAre(u"Осталось сайтов 3", u"Осталось сайтов 2", u"Осталось сайтов 1",
                            u"Осталось сайтов 0", u"Осталось сайтов 3"));
    // Not trimmed in manual mode; after the finishing message the round
    // starts again with the first service.
    EXPECT_THAT(browser.urls(), ElementsAre(u" https://m1/ex.com ", u"https://m2/ex.com",
                                            u"https://m3/", u" https://m1/ex.com "));
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_EQ(ServiceIndex, 1);
}

TEST_F(SingleSiteRun, TwoClicksOnNextWithinASecondGiveOneStep) {
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    act([&] { control.NextManualStep(); });
    loop.run_for(400);
    act([&] { control.NextManualStep(); });
    EXPECT_EQ(view.Label2, u"Осталось сайтов 3");
    loop.run_for(3'000);
    EXPECT_EQ(browser.requests.size(), 1u);
}

TEST_F(SingleSiteRun, CheckingTheBoxDuringAnAutomaticRunMakesTheNextTickAManualStep) {
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(1'500); // first automatic step done, ServiceIndex 1
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    loop.run_for(25'000);
    EXPECT_THAT(browser.urls(), ElementsAre(u"https://a/?q=ex.com", u"https://m2/ex.com"));
    EXPECT_FALSE(Timer1.enabled());

    // Unchecking while a manual tick is pending turns it into an automatic run.
    act([&] { control.NextManualStep(); });
    view.CheckBox1 = false;
    act([&] { control.SwitchMode(); });
    EXPECT_EQ(view.manual_controls, false);
    loop.run_for(1'200);
    EXPECT_EQ(browser.urls().back(), u"https://c/");
    EXPECT_TRUE(Timer1.enabled());
}

TEST_F(SingleSiteRun, EmptyListFinishesAtTheFirstTickInEitherMode) {
    write_list("good.txt", "");
    write_list("bad.txt", "");
    for (const bool manual : {false, true}) {
        view.CheckBox1 = manual;
        act([&] { control.SwitchMode(); });
        act([&] { manual ? control.NextManualStep() : control.StartAutomaticRun(); });
        loop.run_for(1'500);
        EXPECT_FALSE(Timer1.enabled());
        EXPECT_EQ(ServiceIndex, 0);
    }
    EXPECT_EQ(view.messages.size(), 2u);
    EXPECT_THAT(browser.requests, IsEmpty());
}

TEST_F(SingleSiteRun, MissingManualListEmptiesTheListAndLeavesTheControls) {
    std::filesystem::remove(dir / "bad.txt");
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    EXPECT_THAT(loop.error_boxes, ElementsAre("Cannot open file \"" + (dir / "bad.txt").string() +
                                              "\". No such file or directory."));
    EXPECT_TRUE(ServiceList.Empty());
    EXPECT_FALSE(view.manual_controls.has_value());
}

TEST_F(SingleSiteRun, ARefusedLoadRequest) {
    browser.fail_requests = true;
    // Automatic: the box, then the run moves on.
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(1'100);
    EXPECT_THAT(view.messages, ElementsAre(u"Неизвестная ошибка"));
    EXPECT_EQ(ServiceIndex, 1);
    act([&] { Timer1.set_enabled(false); });

    // Manual: the error box, the step is not counted, the timer stops.
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    act([&] { control.NextManualStep(); });
    loop.run_for(1'100);
    EXPECT_THAT(loop.error_boxes, ElementsAre("request refused."));
    EXPECT_EQ(ServiceIndex, 1);
    EXPECT_FALSE(Timer1.enabled());
}

TEST_F(SingleSiteRun, LoadEventsUpdateTheAddressField) {
    // A page that loaded shows its address; one that failed leaves the
    // field as it was, whatever the field held.
    view.Edit4 = u"https://typed/";
    browser.OnLoadError.Emit(7, u"Could not connect", false);
    EXPECT_EQ(view.Edit4, u"https://typed/");
    browser.OnLoadEnd.Emit(8, PageEnd{u"https://top/"});
    EXPECT_EQ(view.Edit4, u"https://top/");
    browser.OnLoadError.Emit(9, u"Could not connect", true);
    EXPECT_EQ(view.Edit4, u"https://top/");
    browser.OnLoadEnd.Emit(10, PageEnd{u"https://next/"});
    EXPECT_EQ(view.Edit4, u"https://next/");
}

} // namespace
} // namespace quillet

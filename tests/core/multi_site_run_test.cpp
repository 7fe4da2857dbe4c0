#include "support/run_fixture.h"

#include <gmock/gmock.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_bytes;

class MultiSiteRun : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/?q=SITE.RU\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        control.LoadServiceList();
        view.Edit2 = u"2";
    }
    // Form2's "Запуск": the field's lines, then the whole run.
    void start(const std::u16string& domains) { start_lanes(domains, 1); }
    void start_lanes(const std::u16string& domains, std::size_t lane_count) {
        act([&] {
            if (!control.can_start_multi_run())
                return;
            control.StartMultiSiteRun(MultiSiteOrderOf(domains, lane_count));
        });
    }
};

TEST_F(MultiSiteRun, VisitsEveryServiceForEveryDomainThenWritesTheLists) {
    start(u"one.com\ntwo.com\n");
    // Loads in order, each followed by the pause, the placeholder replaced in
    // its own case only.
    EXPECT_THAT(browser.urls(), ElementsAre(u"https://a/one.com", u"https://b/?q=SITE.RU",
                                            u"https://a/two.com", u"https://b/?q=SITE.RU"));
    EXPECT_THAT(browser.times(), ElementsAre(0u, 2000u, 4000u, 6000u));
    EXPECT_EQ(view.Edit3, u"https://b/?q=SITE.RU");
    // The link lists use the case-insensitive substitution.
    EXPECT_EQ(read_bytes(result("original-two.com.txt")),
              "\xEF\xBB\xBFhttps://a/two.com\r\nhttps://b/?q=two.com\r\n");
    EXPECT_TRUE(std::filesystem::exists(result("BB-one.com.txt")));
    EXPECT_EQ(desktop.events,
              (std::vector<std::string>{"play Sound.wav", "stop",
                                        "open file://" + (program_dir() / "result").string()}));
    EXPECT_EQ(loop.elapsed(), 8000u + 5000u);
    EXPECT_FALSE(view.multi_active);
}

// Looks that never come are given up together at the run's end: the
// domain's report waits until each visit is told ended, and keeps them all.
TEST_F(MultiSiteRun, LooksGivenUpTogetherKeepEveryVisitOfTheDomain) {
    view.Edit2 = u"0";
    browser.web_->look_delay = 100'000;
    start_lanes(u"one.com\ntwo.com", 2);
    EXPECT_THAT(loop.error_boxes, IsEmpty());
    for (const std::string domain : {"one.com", "two.com"}) {
        const std::string csv = read_bytes(result("visits-" + domain + ".csv"));
        EXPECT_NE(csv.find("https://a/" + domain + ",loaded,200,"), std::string::npos) << csv;
        EXPECT_NE(csv.find("https://b/?q=SITE.RU,loaded,200,"), std::string::npos) << csv;
    }
}

TEST_F(MultiSiteRun, ManualModeVisitsNothingButWritesEveryDomainFromGoodTxt) {
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    start(u"one.com\r\ntwo.com");
    EXPECT_THAT(browser.requests, IsEmpty());
    EXPECT_EQ(read_bytes(result("original-one.com.txt")),
              "\xEF\xBB\xBFhttps://a/one.com\r\nhttps://b/?q=one.com\r\n");
    EXPECT_TRUE(std::filesystem::exists(result("url-two.com.txt")));
    EXPECT_EQ(ServiceList.Count(), 2u); // good.txt back
}

TEST_F(MultiSiteRun, EmptyLinesAreEmptyDomainsAndAnEmptyFieldRunsNothing) {
    start(u"one.com\n\ntwo.com");
    EXPECT_EQ(browser.requests.size(), 6u);
    EXPECT_EQ(browser.urls()[2], u"https://a/");
    EXPECT_EQ(read_bytes(result("original-.txt")), "\xEF\xBB\xBFhttps://a/\r\nhttps://b/?q=\r\n");

    browser.requests.clear();
    desktop.events.clear();
    start(u"");
    EXPECT_THAT(browser.requests, IsEmpty());
    EXPECT_EQ(desktop.events.size(), 3u); // sound, stop, folder
}

TEST_F(MultiSiteRun, EachStartRunsItsOwnDomainsOnce) {
    start(u"one.com\ntwo.com");
    start(u"one.com\ntwo.com");
    EXPECT_EQ(browser.requests.size(), 8u);
}

TEST_F(MultiSiteRun, NoSecondRunStartsWhileOneIsInProgress) {
    bool tried = false;
    loop.post(1000, [&] {
        EXPECT_TRUE(view.multi_active);
        EXPECT_FALSE(control.can_start_multi_run());
        control.StartMultiSiteRun(MultiSiteOrderOf(u"a.ru\n")); // nested start: nothing
        control.StartAutomaticRun();                            // nor the single-site run
        control.NextManualStep();
        tried = true;
    });
    start(u"one.com");
    EXPECT_TRUE(tried) << "the starts were not tried during the run";
    EXPECT_EQ(browser.requests.size(), 2u);
    EXPECT_FALSE(Timer1.enabled());
}

TEST_F(MultiSiteRun, NoMultiSiteRunWhileTheSingleSiteRunIsOn) {
    act([&] { control.StartAutomaticRun(); });
    EXPECT_TRUE(view.single_active);
    start(u"one.com");
    EXPECT_THAT(browser.requests, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(result("BB-one.com.txt")));
}

TEST_F(MultiSiteRun, PauseZeroOrNegativeWaitsOnlyForThePage) {
    view.Edit2 = u"-2147483";
    start(u"one.com");
    // Each page is waited for (100 ms here), then no pause.
    EXPECT_THAT(browser.times(), ElementsAre(0u, 100u));
}

TEST_F(MultiSiteRun, PauseThatIsNotANumberEndsTheRunAfterTheFirstLoad) {
    view.Edit2 = u"abc";
    start(u"one.com\ntwo.com");
    EXPECT_THAT(loop.error_boxes, ElementsAre("'abc' is not a valid integer value."));
    EXPECT_EQ(browser.requests.size(), 1u);
    // No list was written; the run is kept, to be continued.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(program_dir() / "result"))
        files.push_back(entry.path().filename().string());
    EXPECT_THAT(files, ElementsAre("run-journal.sqlite"));
    EXPECT_THAT(to_utf8(view.interrupted),
                ::testing::StartsWith("Прогон прерван: 0 из 2 доменов, осталось 4 посещения"));
    EXPECT_THAT(desktop.events, IsEmpty());
    EXPECT_TRUE(control.can_start_multi_run());
}

TEST_F(MultiSiteRun, MissingGoodTxtInTheResultPhase) {
    loop.post(100, [&] { std::filesystem::remove(dir / "good.txt"); });
    start(u"one.com");
    ASSERT_EQ(loop.error_boxes.size(), 1u);
    EXPECT_THAT(loop.error_boxes[0], ::testing::StartsWith("Cannot open file \""));
    EXPECT_TRUE(ServiceList.Empty());
    // The visits were reported; no link list was written.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(program_dir() / "result"))
        files.push_back(entry.path().filename().string());
    // The run is kept: continued once good.txt is back, it writes them.
    EXPECT_THAT(files, ::testing::UnorderedElementsAre("run-journal.sqlite", "visits-one.com.csv",
                                                       "report-one.com.html"));
    EXPECT_TRUE(control.has_interrupted_run());
    EXPECT_THAT(desktop.events, IsEmpty());
}

TEST_F(MultiSiteRun, AListThatCannotBeCreatedStopsTheLaterDomains) {
    std::filesystem::create_directory(result("url-two.com.txt"));
    start(u"one.com\ntwo.com\nthree.com");
    ASSERT_EQ(loop.error_boxes.size(), 1u);
    EXPECT_THAT(loop.error_boxes[0], ::testing::HasSubstr("url-two.com.txt"));
    EXPECT_TRUE(std::filesystem::exists(result("original-one.com.txt")));
    EXPECT_TRUE(std::filesystem::exists(result("BB-two.com.txt")));
    EXPECT_FALSE(std::filesystem::exists(result("original-two.com.txt")));
    EXPECT_FALSE(std::filesystem::exists(result("BB-three.com.txt")));
    EXPECT_THAT(desktop.events, IsEmpty());
}

TEST_F(MultiSiteRun, AReportThatCannotBeWrittenCostsThatReportNotTheRun) {
    // Not a full disk: one domain's report has no place, the others do.
    std::filesystem::create_directory(result("visits-two.com.csv"));
    start(u"one.com\ntwo.com\nthree.com");
    EXPECT_EQ(browser.requests.size(), 6u) << "the run stopped";
    ASSERT_EQ(loop.error_boxes.size(), 1u);
    EXPECT_THAT(loop.error_boxes[0], ::testing::HasSubstr("visits-two.com.csv"));
    EXPECT_TRUE(std::filesystem::exists(result("visits-three.com.csv")));
    EXPECT_TRUE(std::filesystem::exists(result("original-three.com.txt")));
    // It ended: nothing is left to go on with.
    EXPECT_FALSE(std::filesystem::exists(result("run-journal.sqlite")));
    EXPECT_FALSE(control.has_interrupted_run());
}

TEST_F(MultiSiteRun, ListsChangedDuringThePausesAreFollowed) {
    // good.txt edited during the visits: the visits keep the loaded list, the
    // link lists use the new file.
    loop.post(100, [&] { write_list("good.txt", "https://new/site.ru\r\n"); });
    // The pause field changed: applies from the next service on.
    loop.post(2100, [&] { view.Edit2 = u"1"; });
    start(u"one.com\ntwo.com");
    EXPECT_THAT(browser.times(), ElementsAre(0u, 2000u, 4000u, 5000u));
    EXPECT_EQ(read_bytes(result("original-one.com.txt")), "\xEF\xBB\xBFhttps://new/one.com\r\n");
}

TEST_F(MultiSiteRun, TheEndIsAnnouncedWithTheNumberOfDomains) {
    view.CheckBox1 = true; // no visits: only the result phase
    act([&] { control.SwitchMode(); });
    const std::pair<int, const char16_t*> cases[] = {
        {1, u"1 домен"},       {2, u"2 домена"},    {4, u"4 домена"},  {5, u"5 доменов"},
        {11, u"11 доменов"},   {12, u"12 доменов"}, {21, u"21 домен"}, {22, u"22 домена"},
        {111, u"111 доменов"}, {0, u"0 доменов"}};
    for (const auto& [count, words] : cases) {
        std::u16string domains;
        for (int i = 0; i < count; ++i)
            domains += u"d" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\n";
        view.announcements.clear();
        start(domains);
        EXPECT_THAT(view.announcements, ElementsAre(u"Прогон закончен: " + std::u16string(words)));
    }
}

} // namespace
} // namespace quillet

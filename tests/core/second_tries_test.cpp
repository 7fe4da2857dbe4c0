// Knowing which services work: a second try for what failed, the domain on
// the page in the report and the summary, and the services' history across
// runs with the copy of good.txt that leaves the dead ones out.
#include "store/service_record.h"
#include "support/histories.h"
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_bytes;

class SecondTries : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\nhttps://c/site.ru\r\n"
                               "https://d/site.ru\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        control.LoadServiceList();
        view.Edit1 = u"ex.com";
    }
    void start_multi(const std::u16string& domains, std::size_t count) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains, count)); });
    }
    // The report's rows, without the header.
    std::vector<std::string> rows(const std::string& domain) {
        const std::string report = read_bytes(result("visits-" + domain + ".csv"));
        std::vector<std::string> out;
        for (std::size_t at = report.find('\n') + 1, end;
             (end = report.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(report.substr(at, end - at));
        return out;
    }
};

TEST_F(SecondTries, TheSingleSiteRoundTriesAgainOnTheTimersRhythmBeforeItsMessage) {
    view.Edit2 = u"5";
    browser.failures[u"https://b/ex.com"] = u"Could not connect";
    browser.first_statuses[u"https://c/ex.com"] = {503};
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(40'000);
    // Four first tries, then b and c again, a tick each; then the message.
    EXPECT_THAT(browser.urls(),
                ElementsAre(u"https://a/ex.com", u"https://b/ex.com", u"https://c/ex.com",
                            u"https://d/ex.com", u"https://b/ex.com", u"https://c/ex.com"));
    EXPECT_THAT(browser.times(), ElementsAre(1000u, 6000u, 11000u, 16000u, 21000u, 26000u));
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
    EXPECT_FALSE(Timer1.enabled());
    EXPECT_THAT(
        rows("ex.com"),
        ElementsAre("https://a/site.ru,https://a/ex.com,loaded,200,0.100,,,,1,,content,,",
                    "https://b/site.ru,https://b/ex.com,failed,,0.100,Could not connect,,,1,,,,",
                    "https://c/site.ru,https://c/ex.com,loaded,503,0.100,,,,1,,error,,",
                    "https://d/site.ru,https://d/ex.com,loaded,200,0.100,,,,1,,content,,",
                    "https://b/site.ru,https://b/ex.com,failed,,0.100,Could not connect,,,2,,,,",
                    "https://c/site.ru,https://c/ex.com,loaded,200,0.100,,,,2,,content,,"));
    // Each service counted once, by its last try.
    EXPECT_EQ(view.progress, u"готово: 3 открыто, 0 с ошибкой HTTP, 1 не открылись");
}

TEST_F(SecondTries, AServerThatAsksForAWaitIsHeardWhileTheOthersGoOn) {
    view.Edit2 = u"1";
    browser.first_statuses[u"https://a/ex.com"] = {429};
    browser.retry_afters[u"https://a/ex.com"] = 3;
    browser.first_statuses[u"https://b/ex.com"] = {500};
    start_multi(u"ex.com", 2);
    // a and b go first (lanes of their own); b's second try follows the
    // first tries, a's waits the three seconds its 429 asked for.
    std::map<std::u16string, std::vector<std::uint64_t>> all;
    for (const auto& r : all_requests())
        all[r.url].push_back(r.at);
    for (auto& [url, at] : all)
        std::sort(at.begin(), at.end());
    ASSERT_EQ(all.at(u"https://a/ex.com").size(), 2u);
    ASSERT_EQ(all.at(u"https://b/ex.com").size(), 2u);
    EXPECT_GE(all.at(u"https://a/ex.com")[1], 100u + 3000u);
    EXPECT_LT(all.at(u"https://b/ex.com")[1], 3000u);
    EXPECT_EQ(all.at(u"https://c/ex.com").size(), 1u);
    EXPECT_THAT(rows("ex.com"), ElementsAre(HasSubstr("https://a/ex.com,loaded,429,"),
                                            HasSubstr("https://b/ex.com,loaded,500,"),
                                            HasSubstr("https://c/ex.com,loaded,200,"),
                                            HasSubstr("https://d/ex.com,loaded,200,"),
                                            HasSubstr("https://a/ex.com,loaded,200,0.100,,,,2"),
                                            HasSubstr("https://b/ex.com,loaded,200,0.100,,,,2")));
}

TEST_F(SecondTries, StopEndsTheSecondTriesAsItEndsTheFirst) {
    write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\n");
    control.LoadServiceList();
    view.Edit2 = u"2";
    browser.load_times[u"https://b/ex.com"] = 1'000'000; // never ends
    // a, then b, which times out at 33 s; its second try at 35 s is stopped
    // inside its wait.
    loop.post(36'000, [&] { control.Stop(); });
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(40'000);
    EXPECT_THAT(rows("ex.com"), ElementsAre(HasSubstr(",loaded,200,0.100,,,,1"),
                                            HasSubstr("https://b/ex.com,timeout,,30.000,,,,1"),
                                            HasSubstr("https://b/ex.com,stopped,,1.000,,,,2")));
    EXPECT_EQ(view.progress, u"остановлено: 1 открыто, 0 с ошибкой HTTP, 1 не открылись");
    EXPECT_THAT(view.messages, ::testing::IsEmpty());
    // Started again: nothing is left to try; the round ends.
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(3'000);
    EXPECT_EQ(browser.requests.size(), 3u);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
}

TEST_F(SecondTries, ManualStepsHaveNone) {
    write_list("bad.txt", "https://m/site.ru\r\n");
    browser.failures[u"https://m/ex.com"] = u"Could not connect";
    view.CheckBox1 = true;
    act([&] { control.SwitchMode(); });
    for (int i = 0; i < 2; ++i) {
        act([&] { control.NextManualStep(); });
        loop.run_for(2'000);
    }
    EXPECT_EQ(browser.requests.size(), 1u);
    EXPECT_THAT(view.messages, ElementsAre(u"Прогон сайта ex.com Закончен"));
}

TEST_F(SecondTries, TheDomainOnThePageInTheReportAndTheSummary) {
    view.Edit2 = u"0";
    browser.shows = {{u"https://a/ex.com", PageShows::Yes},
                     {u"https://b/ex.com", PageShows::No},
                     {u"https://c/ex.com", PageShows::Unknown}};
    browser.failures[u"https://d/ex.com"] = u"Could not connect";
    start_multi(u"ex.com", 1);
    // Every visit looked for the domain's forms.
    EXPECT_THAT(browser.requests.front().question.any_of, ElementsAre(u"ex.com"));
    EXPECT_THAT(rows("ex.com"), ElementsAre(HasSubstr(",loaded,200,0.100,,,yes,1"),
                                            HasSubstr(",loaded,200,0.100,,,no,1"),
                                            HasSubstr(",loaded,200,0.100,,,unknown,1"),
                                            HasSubstr(",failed,,0.100,Could not connect,,,1"),
                                            HasSubstr(",failed,,0.100,Could not connect,,,2")));
    EXPECT_EQ(view.progress, u"готово: 3 открыто (1 с доменом), 0 с ошибкой HTTP, 1 не открылись");
}

// Three runs over a list in UTF-16 with one service that always fails, one
// that fails once, one whose page never shows the domain and one that works.
TEST_F(SecondTries, ThreeRunsTellWhichServicesStillWork) {
    std::string good = "\xFF\xFE";
    for (const char* line : {"https://fails/site.ru\r\n", "https://once/site.ru\r\n",
                             "https://blind/site.ru\n", "https://works/site.ru"}) {
        for (const char* c = line; *c; ++c)
            good += std::string{*c, '\0'};
    }
    write_list("good.txt", good);
    control.LoadServiceList();
    view.Edit2 = u"0";
    for (const char* d : {"one.com", "two.com", "three.com"}) {
        const std::u16string domain(d, d + std::strlen(d));
        browser.failures[u"https://fails/" + domain] = u"Could not connect";
        browser.first_statuses[u"https://once/" + domain] =
            domain == u"one.com" ? std::vector<int>{500, 500} : std::vector<int>{};
        browser.shows[u"https://once/" + domain] = PageShows::Yes;
        browser.shows[u"https://blind/" + domain] = PageShows::No;
        browser.shows[u"https://works/" + domain] = PageShows::Yes;
    }
    for (const char16_t* domain : {u"one.com", u"two.com", u"three.com"})
        start_multi(domain, 2);

    const std::string services = read_bytes(result("services.csv"));
    EXPECT_THAT(services, HasSubstr("https://fails/site.ru,6,0,0,6,failed failed failed,"));
    EXPECT_THAT(services, HasSubstr("https://once/site.ru,4,4,2,0,shown shown http-500,"));
    EXPECT_THAT(services,
                HasSubstr("https://blind/site.ru,3,3,0,0,not-shown not-shown not-shown,"));
    EXPECT_THAT(services, HasSubstr("https://works/site.ru,3,3,3,0,shown shown shown,"));
    // good.txt without the two dead lines, byte for byte: its mark, its
    // line ends, its character set.
    std::string working = "\xFF\xFE";
    for (const char* line : {"https://once/site.ru\r\n", "https://works/site.ru"})
        for (const char* c = line; *c; ++c)
            working += std::string{*c, '\0'};
    EXPECT_EQ(read_bytes(result("good-working.txt")), working);
    EXPECT_EQ(read_bytes(dir / "good.txt"), good); // never written
    EXPECT_EQ(view.progress, u"готово: 3 открыто (2 с доменом), 0 с ошибкой HTTP, 1 не открылись");
    view.progress.clear();
    act([&] { control.SwitchMode(); }); // the list read again
    EXPECT_EQ(view.progress, u"good.txt: 4 сервиса, 2 не работают");
}

TEST(ServiceRecord, TheWorkingListIsGoodTxtLessTheDeadLinesInItsCodePage) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "result");
    const CodePage cp1251("CP1251");
    // Cyrillic templates in CP1251, CR line ends, a NUL and what follows it.
    const std::string good = std::string("https://\xE6.ru/site.ru\r"
                                         "https://dead/site.ru\r"
                                         "https://\xE4\xE0/site.ru\r") +
                             '\0' + "tail";
    dir.write("good.txt", good);
    ServiceRecord record;
    std::vector<Visit> visits;
    for (const char16_t* t :
         {u"https://\u0436.ru/site.ru", u"https://dead/site.ru", u"https://\u0434\u0430/site.ru"}) {
        Visit v;
        v.service_template = t;
        v.outcome = std::u16string(t).find(u"dead") != std::u16string::npos ? VisitOutcome::Timeout
                                                                            : VisitOutcome::Loaded;
        v.status = 200;
        for (int i = 0; i < 3; ++i)
            visits.push_back(v);
    }
    testing::RecordVisits(record, visits, 1'800'000'000, 0, dir / "result", dir / "good.txt",
                          cp1251);
    EXPECT_EQ(read_bytes(dir / "result" / "good-working.txt"),
              std::string("https://\xE6.ru/site.ru\rhttps://\xE4\xE0/site.ru\r") + '\0' + "tail");
    // Read back as the next start reads it.
    ServiceRecord again;
    again.Load(dir / "result");
    StringList list;
    list.LoadFromFile(dir / "good.txt", cp1251);
    EXPECT_EQ(again.StoppedCount(list), 1u);
}

} // namespace
} // namespace quillet

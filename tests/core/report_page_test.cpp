// The report pages: a domain's visits as cards with pictures of the pages,
// and the services' history as a table, written by the runs as they write
// the visits reports and the history.
#include "reports/report_page.h"
#include "reports/services_page.h"
#include "reports/visits_report.h"
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;

Visit Row(std::u16string service_template, VisitOutcome outcome, int status, PageShows shows,
          int attempt = 1) {
    Visit v;
    v.service_template = std::move(service_template);
    v.address = v.service_template;
    v.outcome = outcome;
    v.status = status;
    v.domain_shown = shows;
    v.attempt = attempt;
    v.seconds = 1.25;
    return v;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The id of every card, in the page's order.
std::vector<std::string> CardIds(const std::string& page) {
    std::vector<std::string> ids;
    const std::regex card("<article class=\"card[^\"]*\" id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), card);
         it != std::sregex_iterator(); ++it)
        ids.push_back((*it)[1]);
    return ids;
}

StringList List(std::initializer_list<std::u16string> templates) {
    StringList list;
    for (const auto& t : templates)
        list.Add(t);
    return list;
}

TEST(ReportPage, EveryRowOfTheVisitsReportFindsItsPlaceInTheList) {
    // One template twice, a second try, a template the list no longer has,
    // and fields that need quoting.
    const StringList list = List(
        {u"https://a/site.ru", u"https://b/site.ru", u"https://a/site.ru", u"https://c/site.ru"});
    std::vector<Visit> rows = {
        Row(u"https://a/site.ru", VisitOutcome::Loaded, 200, PageShows::Yes),
        Row(u"https://b/site.ru", VisitOutcome::Failed, 0, PageShows::NotAsked),
        Row(u"https://a/site.ru", VisitOutcome::Loaded, 503, PageShows::No),
        Row(u"https://gone/site.ru", VisitOutcome::Timeout, 0, PageShows::NotAsked),
        Row(u"https://b/site.ru", VisitOutcome::Loaded, 200, PageShows::Unknown, 2),
        Row(u"https://a/site.ru", VisitOutcome::Loaded, 200, PageShows::Yes, 2),
    };
    rows[1].error = u"Could not connect, \"refused\"";
    rows[2].note = u"alert; line\nbreak";
    rows[0].proxy = "127.0.0.1:3128";
    rows[4].proxy = "[::1]:1080";
    const std::vector<Visit> read = ReadVisitsCsv(VisitsCsv(rows), list);
    ASSERT_EQ(read.size(), rows.size());
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < read.size(); ++i) {
        places.push_back(read[i].service);
        EXPECT_EQ(read[i].service_template, rows[i].service_template);
        EXPECT_EQ(read[i].outcome, rows[i].outcome);
        EXPECT_EQ(read[i].status, rows[i].status);
        EXPECT_EQ(read[i].domain_shown, rows[i].domain_shown);
        EXPECT_EQ(read[i].attempt, rows[i].attempt);
        EXPECT_EQ(read[i].error, rows[i].error);
        EXPECT_EQ(read[i].note, rows[i].note);
        EXPECT_EQ(read[i].proxy, rows[i].proxy);
        EXPECT_DOUBLE_EQ(read[i].seconds, 1.25);
    }
    // The second "a" row is the list's third place; the gone one is past
    // the list's end; each second try is at its first try's place.
    EXPECT_EQ(places[0], 0u);
    EXPECT_EQ(places[1], 1u);
    EXPECT_EQ(places[2], 2u);
    EXPECT_GE(places[3], list.Count());
    EXPECT_EQ(places[4], 1u);
    EXPECT_EQ(places[5], 0u);
    // A row that does not read is passed over, not taken for another.
    EXPECT_EQ(ReadVisitsCsv(VisitsCsv(rows) + "x,y,exploded,,,,,,1,,,,\n", list).size(),
              rows.size());
}

TEST(ReportPage, WhatTheDomainAndTheTemplatesHoldIsShownAsTextNeverRun) {
    const std::u16string domain = u"ex\"<b>.com";
    std::vector<Visit> rows = {
        Row(u"https://a/<script>alert(1)</script>?q=site.ru", VisitOutcome::Loaded, 200,
            PageShows::Yes),
        Row(u"javascript:alert(2)//site.ru", VisitOutcome::Failed, 0, PageShows::NotAsked),
        Row(u"https://c/'\"onmouseover=alert(3)", VisitOutcome::Loaded, 200, PageShows::No),
    };
    rows[1].error = u"<img src=x onerror=alert(4)>";
    rows[2].note = u"<iframe src=javascript:alert(5)>";
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].service = i;
    const std::string page = ReportPage(domain, rows, "16.12.2026 10:00", [](const Visit& v) {
        return v.outcome == VisitOutcome::Loaded;
    });
    const std::string lower = Lower(page);
    for (const char* markup : {"<script", "<img src=x", "<iframe", "<b>", "\"onmouseover"})
        EXPECT_THAT(lower, Not(HasSubstr(markup))) << markup;
    EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_THAT(page, HasSubstr("<h1>ex&quot;&lt;b&gt;.com</h1>"));
    // A click opens http and https only.
    EXPECT_THAT(lower, Not(HasSubstr("href=\"javascript")));
    // The pictures' folder is named by address, whatever the domain holds.
    EXPECT_THAT(page, HasSubstr("src=\"thumbs/ex%22%3Cb%3E.com/1-1.jpg\""));
    EXPECT_THAT(CardIds(page), ElementsAre("s1-1", "s2-1", "s3-1"));
}

TEST(ReportPage, TheCountsAtTheTopAreTheSummarysAndEachCardIsMarkedForItsFilters) {
    std::vector<Visit> rows = {
        Row(u"https://a/site.ru", VisitOutcome::Loaded, 200, PageShows::Yes),
        Row(u"https://b/site.ru", VisitOutcome::Loaded, 200, PageShows::No),
        Row(u"https://c/site.ru", VisitOutcome::Loaded, 404, PageShows::No),
        Row(u"https://d/site.ru", VisitOutcome::Timeout, 0, PageShows::NotAsked),
        Row(u"https://d/site.ru", VisitOutcome::Loaded, 200, PageShows::Yes, 2),
    };
    for (std::size_t i = 0; i < 4; ++i)
        rows[i].service = i;
    rows[4].service = 3;
    const std::string page =
        ReportPage(u"ex.com", rows, "16.12.2026 10:00", [](const Visit&) { return false; });
    // By last tries, as the summary counts: d's second try opened it.
    EXPECT_THAT(page, HasSubstr("итог: 3 открыто (2 с доменом), 1 с ошибкой HTTP, 0 не открылись"));
    EXPECT_THAT(page, HasSubstr("Домен показали: 2 из 4 сервисов"));
    EXPECT_THAT(page, HasSubstr("Прогон: 16.12.2026 10:00"));
    for (const char* filter : {"Все (5)", "Домен виден (2)", "Домена нет (2)", "Не открылись (2)"})
        EXPECT_THAT(page, HasSubstr(filter));
    for (const char* card :
         {"class=\"card yes\" id=\"s1-1\"", "class=\"card no\" id=\"s2-1\"",
          "class=\"card no failed\" id=\"s3-1\"", "class=\"card unread failed\" id=\"s4-1\"",
          "class=\"card yes\" id=\"s4-2\""})
        EXPECT_THAT(page, HasSubstr(card));
    // A card without a picture says why.
    EXPECT_THAT(page, HasSubstr("не дождались"));
    EXPECT_THAT(page, HasSubstr("снимка нет"));
}

TEST(ServicesPage, TheDeadComeFirstAndTheRunsOutcomesLinkToTheirCards) {
    std::vector<Visit> visits;
    for (std::size_t d = 0; d < 3; ++d) {
        Visit ok = Row(u"https://ok/site.ru", VisitOutcome::Loaded, 200, PageShows::Yes);
        ok.domain = d;
        ok.service = 0;
        Visit dead = Row(u"https://dead/<i>site.ru", VisitOutcome::Failed, 0, PageShows::NotAsked);
        dead.domain = d;
        dead.service = 1;
        visits.push_back(ok);
        visits.push_back(dead);
    }
    ServiceTally tally;
    tally.Add(visits);
    std::vector<ServiceHistory> history;
    tally.AddTo(history, 1'700'000'000, 0);
    const std::string page =
        ServicesPage(history, tally, {u"one.com", u"two#.com", u"three.com"}, "16.12.2026 10:00");
    ASSERT_NE(page.find("https://dead/"), std::string::npos);
    EXPECT_LT(page.find("https://dead/"), page.find("https://ok/"));
    EXPECT_THAT(page, HasSubstr("<tr class=\"stopped\">"));
    EXPECT_THAT(page, HasSubstr("&lt;i&gt;"));
    EXPECT_THAT(Lower(page), Not(HasSubstr("<i>")));
    // The newest outcome first: the last domain's card.
    EXPECT_THAT(page, HasSubstr("href=\"report-three.com.html#s1-1\""));
    EXPECT_THAT(page, HasSubstr("href=\"report-two%23.com.html#s2-1\""));
    EXPECT_THAT(page, HasSubstr("class=\"square failed\""));
}

class ReportPages : public testing::RunFixture {
protected:
    void SetUp() override {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/site.ru\r\nhttps://c/site.ru\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        control.LoadServiceList();
        control.SetThumbnails(true, [](const std::filesystem::path&) {});
        view.Edit2 = u"0";
    }
    void start_multi(const std::u16string& domains) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains)); });
    }
    std::filesystem::path thumbs(const std::string& domain) const {
        return program_dir() / "result" / "thumbs" / domain;
    }
    std::vector<std::string> pictures(const std::string& domain) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(thumbs(domain), ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ReportPages, ARunReplacesTheDomainsPicturesAndItsPageNamesWhatItTook) {
    // An earlier run's pictures, one of a place this run does not load.
    std::filesystem::create_directories(thumbs("ex.com"));
    dir.write("prog/result/thumbs/ex.com/2-1.jpg", "old");
    dir.write("prog/result/thumbs/ex.com/9-2.jpg", "old");
    browser.failures[u"https://b/ex.com"] = u"refused";
    browser.first_statuses[u"https://c/ex.com"] = {503};
    start_multi(u"ex.com\nother.com\n");
    loop.run_for(60'000);
    EXPECT_THAT(pictures("ex.com"), ElementsAre("1-1.jpg", "3-1.jpg", "3-2.jpg"));
    EXPECT_THAT(pictures("other.com"), ElementsAre("1-1.jpg", "2-1.jpg", "3-1.jpg"));
    const std::string page = read_bytes(result("report-ex.com.html"));
    // Its first tries, written before the second tries, then the second
    // tries added: every row of the visits report has its card.
    EXPECT_THAT(CardIds(page), ElementsAre("s1-1", "s2-1", "s3-1", "s2-2", "s3-2"));
    for (const char* named :
         {"thumbs/ex.com/1-1.jpg", "thumbs/ex.com/3-1.jpg", "thumbs/ex.com/3-2.jpg"})
        EXPECT_THAT(page, HasSubstr(named));
    EXPECT_THAT(page, Not(HasSubstr("2-1.jpg")));
    EXPECT_THAT(page, HasSubstr("refused"));
    // The history's page, and the window's link to the run's overview.
    EXPECT_THAT(read_bytes(result("services.html")), HasSubstr("report-other.com.html#s"));
    EXPECT_EQ(view.offered_report, result("services.html"));
}

TEST_F(ReportPages, ACommandLineRunWithoutPicturesLeavesNoneOfAnEarlierRun) {
    control.SetThumbnails(false, [](const std::filesystem::path&) {});
    std::filesystem::create_directories(thumbs("ex.com"));
    dir.write("prog/result/thumbs/ex.com/1-1.jpg", "old");
    start_multi(u"ex.com\n");
    loop.run_for(60'000);
    EXPECT_THAT(pictures("ex.com"), ElementsAre());
    for (const auto& request : browser.requests)
        EXPECT_EQ(request.question.picture, "");
    const std::string page = read_bytes(result("report-ex.com.html"));
    EXPECT_THAT(page, Not(HasSubstr("<img")));
    EXPECT_EQ(view.offered_report, result("report-ex.com.html"));
}

TEST_F(ReportPages, TheSingleSiteRoundHasItsPageAndOffersIt) {
    view.Edit1 = u"ex.com";
    view.Edit2 = u"1";
    act([&] { control.StartAutomaticRun(); });
    loop.run_for(60'000);
    EXPECT_THAT(pictures("ex.com"), ElementsAre("1-1.jpg", "2-1.jpg", "3-1.jpg"));
    EXPECT_THAT(CardIds(read_bytes(result("report-ex.com.html"))),
                ElementsAre("s1-1", "s2-1", "s3-1"));
    EXPECT_EQ(view.offered_report, result("report-ex.com.html"));
}

} // namespace
} // namespace quillet

// What each service showed, through a whole run: a bot check at some
// services on every domain, a refusal at another, pages alike grouped on
// the report, and the verdicts that count them.
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <regex>

namespace quillet {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;

// A vendor's check page as the reading finds it.
PageSignals CheckPage() {
    PageSignals check;
    check.title = u"just a moment...";
    check.text = u"checking if the site connection is secure. this may take a few seconds.";
    check.text_length = static_cast<std::int32_t>(check.text.size());
    check.markers.push_back({"cloudflare challenge", MarkerRole::Check, 0.5, false});
    return check;
}

// A service's own page with its result and a followed link to the domain.
PageSignals ResultPage(const std::u16string& domain) {
    PageSignals page;
    page.title = domain + u" — site report";
    page.text = domain + u" was checked: 38 pages indexed, last seen yesterday. " +
                std::u16string(700, u'.');
    page.text_length = static_cast<std::int32_t>(page.text.size());
    page.domain_links = 1;
    return page;
}

class PageVerdicts : public testing::RunFixture {
protected:
    void SetUp() override {
        // Three services behind one vendor's check, each on its own host;
        // one that refuses the visitor; two that work.
        write_list("good.txt", "https://a/site.ru\r\nhttps://b1/site.ru\r\nhttps://b2/site.ru\r\n"
                               "https://b3/site.ru\r\nhttps://d/site.ru\r\nhttps://c/site.ru\r\n");
        write_list("bad.txt", "https://m/site.ru\r\n");
        control.LoadServiceList();
        view.Edit2 = u"0";
        std::uint64_t look = 1;
        for (const std::u16string domain : {u"one.com", u"two.com", u"three.com"}) {
            for (const char16_t* host : {u"b1", u"b2", u"b3"}) {
                const std::u16string url = u"https://" + std::u16string(host) + u"/" + domain;
                browser.web_->signals[url] = CheckPage();
                // One check page, drawn a bit differently at each service.
                browser.web_->looks[url] = {0xF0F0F0F0F0F0F0F0ull ^ (look++ & 3), false};
            }
            browser.statuses[u"https://d/" + domain] = 403;
            for (const char16_t* host : {u"a", u"c"}) {
                const std::u16string url = u"https://" + std::u16string(host) + u"/" + domain;
                browser.web_->signals[url] = ResultPage(domain);
                browser.web_->shows[url] = PageShows::Yes;
            }
            // Two pages of results that look nothing alike.
            browser.web_->looks[u"https://a/" + domain] = {0x0123456789ABCDEFull, false};
            browser.web_->looks[u"https://c/" + domain] = {0xFEDCBA9876543210ull, false};
        }
        view.on_progress = [this](const std::u16string& text) { last_progress = to_utf8(text); };
        act([&] {
            control.StartMultiSiteRun(MultiSiteOrderOf(u"one.com\ntwo.com\nthree.com", 2));
        });
    }
    std::string last_progress;
};

TEST_F(PageVerdicts, EachRowSaysWhatThePageWasAndWhetherItLinks) {
    const std::string csv = read_bytes(result("visits-one.com.csv"));
    for (const char* host : {"b1", "b2", "b3"})
        EXPECT_THAT(csv, HasSubstr(std::string("https://") + host + "/one.com,loaded,200,"));
    EXPECT_THAT(csv,
                ::testing::ContainsRegex("https://b1/one.com,loaded,200,[^\n]*,challenge,,\n"));
    EXPECT_THAT(csv, ::testing::ContainsRegex("https://d/one.com,loaded,403,[^\n]*,blocked,,\n"));
    EXPECT_THAT(csv,
                ::testing::ContainsRegex("https://a/one.com,loaded,200,[^\n]*,content,follow,\n"));
    // A check answered 200 would not pass a second time: none is made.
    int asked = 0;
    for (const auto& r : all_requests())
        asked += r.url == u"https://b1/one.com";
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(last_progress, HasSubstr("9 с проверкой на робота"));
    EXPECT_THAT(last_progress, HasSubstr("3 закрыты"));
}

TEST_F(PageVerdicts, AServiceBehindACheckOnEveryDomainHasStoppedWorking) {
    const std::string services = read_bytes(result("services.csv"));
    // challenge, blocked, follow, nofollow at the end of each row.
    EXPECT_THAT(services, ::testing::ContainsRegex("https://b2/site.ru,3,3,0,0,[^\n]*,3,0,0,0\n"));
    EXPECT_THAT(services, ::testing::ContainsRegex("https://d/site.ru,3,3,0,0,[^\n]*,0,3,0,0\n"));
    EXPECT_THAT(services, ::testing::ContainsRegex("https://a/site.ru,3,3,3,0,[^\n]*,0,0,3,0\n"));
    const std::string working = read_bytes(result("good-working.txt"));
    EXPECT_THAT(working, HasSubstr("https://a/site.ru"));
    EXPECT_THAT(working, HasSubstr("https://c/site.ru"));
    for (const char* gone : {"b1", "b2", "b3", "/d/"})
        EXPECT_THAT(working, Not(HasSubstr(gone)));
}

TEST_F(PageVerdicts, OneCheckSeenAtThreeServicesIsOneGroupOnTheReport) {
    const std::string page = read_bytes(result("report-two.com.html"));
    const std::regex group("<section class=\"group\">\\n<h3>([^<]*)</h3>");
    std::vector<std::string> groups;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), group);
         it != std::sregex_iterator(); ++it)
        groups.push_back((*it)[1]);
    EXPECT_THAT(groups, ::testing::ElementsAre("3 страницы выглядят одинаково"));
    // The three cards stand in it, and the two results outside it.
    const std::size_t start = page.find("<section class=\"group\">");
    const std::size_t end = page.find("</section>", start);
    const std::string inside = page.substr(start, end - start);
    for (const char* host : {"b1", "b2", "b3"})
        EXPECT_THAT(inside, HasSubstr(std::string("https://") + host + "/two.com"));
    for (const char* host : {"https://a/two.com", "https://c/two.com"}) {
        EXPECT_THAT(inside, Not(HasSubstr(host)));
        EXPECT_THAT(page, HasSubstr(host));
    }
}

} // namespace
} // namespace quillet

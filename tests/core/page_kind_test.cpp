// A page's kind and its link to the domain, from its status and what its
// reading found.
#include "engine/page_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

FoundMarker Sign(const char* name, MarkerRole role, double share = 0, bool own = false) {
    return {name, role, share, own};
}

// A page whose visible text is `text`, as long as it is (or `length` where
// more of it was cut off).
PageSignals Page(std::u16string title, std::u16string text, std::vector<FoundMarker> markers = {},
                 std::int32_t length = -1) {
    PageSignals page;
    page.title = std::move(title);
    page.text = std::move(text);
    page.text_length = length >= 0 ? length : static_cast<std::int32_t>(page.text.size());
    page.markers = std::move(markers);
    return page;
}

// Text of an article: words enough that a phrase in them is talked about.
std::u16string Long(std::u16string_view phrase) {
    std::u16string text = u"a long read about the web. ";
    text += phrase;
    while (text.size() < 2'000)
        text += u" more words of the article and the comments below it.";
    return text;
}

constexpr auto Yes = PageShows::Yes;
constexpr auto No = PageShows::No;

struct Case {
    const char* what;
    int status;
    PageSignals page;
    PageShows shows;
    bool flat;
    PageKind kind;
};

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::string_view(PageKindName(KindOf(c.status, c.page, c.shows, c.flat))),
                  PageKindName(c.kind));
    }
}

const FoundMarker kCloudflare = Sign("cloudflare-challenge", MarkerRole::Check);
const FoundMarker kFreeCaptcha = Sign("recaptcha", MarkerRole::Widget);
const FoundMarker kOwnCaptcha = Sign("recaptcha", MarkerRole::Widget, 0.02, true);
const FoundMarker kSensor = Sign("kasada-sensor", MarkerRole::Sensor);

TEST(PageKind, ABotCheckIsTheMainContentNotASignBesideIt) {
    Check({
        {"a check page's element", 403, Page(u"", u"example.net", {kCloudflare}), No, false,
         PageKind::Challenge},
        {"its element on a page that shows the domain", 200,
         Page(u"report", u"example.org: 3 pages", {kCloudflare}), Yes, false, PageKind::Content},
        {"its element and its title on a page that shows the domain", 200,
         Page(u"just a moment...", u"example.org", {kCloudflare}), Yes, false, PageKind::Challenge},
        {"its element in an article", 200, Page(u"", Long(u"x"), {kCloudflare}), No, false,
         PageKind::Content},
        {"a captcha on no form of the page's own, and what a check says", 200,
         Page(u"", u"confirm you are human to continue", {kFreeCaptcha}), Yes, false,
         PageKind::Challenge},
        {"a captcha on no form, on a vendor's page about it", 200,
         Page(u"hcaptcha — bot protection", u"try the demo below", {kFreeCaptcha}), No, false,
         PageKind::Content},
        {"a captcha on a form of the page's own", 200,
         Page(u"", u"check another site", {kOwnCaptcha}), No, false, PageKind::Content},
        {"a captcha over a good part of the page, on a form", 200,
         Page(u"", Long(u""), {Sign("hcaptcha", MarkerRole::Widget, 0.6, true)}), No, false,
         PageKind::Challenge},
        {"a captcha and the result", 200, Page(u"", u"example.org: 3 pages", {kFreeCaptcha}), Yes,
         false, PageKind::Content},
        {"a captcha and what a check says, the domain in its address", 429,
         Page(u"", u"our systems have detected unusual traffic. url: site:example.org",
              {kFreeCaptcha}),
         Yes, false, PageKind::Challenge},
        {"a vendor's script and nothing to see", 429, Page(u"", u"", {kSensor}), No, true,
         PageKind::Challenge},
        {"a vendor's script on a page of content", 200, Page(u"shop", u"tools", {kSensor}), No,
         false, PageKind::Content},
        {"a vendor's script on an empty page drawn in colours", 200, Page(u"", u"", {kSensor}), No,
         false, PageKind::Content},
    });
}

TEST(PageKind, WhatAChecksSaysCountsOnAPageOfItsOwnMessage) {
    Check({
        {"a check's title", 403, Page(u"один момент…", u"be1.example"), No, false,
         PageKind::Challenge},
        {"a title that quotes it", 200,
         Page(u"stuck in \"just a moment...\" loop - a forum of webmasters", u"log in"), No, false,
         PageKind::Content},
        {"its words", 200, Page(u"", u"проверка браузера перед переходом на сайт"), No, false,
         PageKind::Challenge},
        {"words a browser's test page says too", 200,
         Page(u"", u"проверка браузера: версия, cookies, javascript"), No, false,
         PageKind::Content},
        {"its words in an article", 200, Page(u"how captchas work", Long(u"i'm not a robot")), No,
         false, PageKind::Content},
        {"its title written with ё", 200, Page(u"подождите, идёт проверка", u"…"), No, false,
         PageKind::Challenge},
        {"its words written with ’", 200, Page(u"", u"i’m not a robot"), No, false,
         PageKind::Challenge},
        {"its words on the result's own form", 200,
         Page(u"", u"example.org: 3 pages. check another site: i'm not a robot", {kOwnCaptcha}),
         Yes, false, PageKind::Content},
        {"words ordinary pages say too", 200, Page(u"", u"please wait, loading"), No, false,
         PageKind::Content},
        {"two of them, in the title and the text", 200,
         Page(u"проверка браузера", u"проверка браузера: версия 17, cookies включены"), No, false,
         PageKind::Content},
        {"one of them beside what a check says, on a page that shows the domain", 200,
         Page(u"security check", u"checking your browser before showing example.org"), Yes, false,
         PageKind::Challenge},
        {"what a check says alone on a page that shows the domain", 200,
         Page(u"example.org", u"checking your browser before showing example.org"), Yes, false,
         PageKind::Content},
        {"a check wins over the status", 503, Page(u"just a moment...", u"checking your browser"),
         No, false, PageKind::Challenge},
        {"its title over a longer explanation, with a status of no page", 405,
         Page(u"pardon our interruption", std::u16string(900, u'x')), No, false,
         PageKind::Challenge},
        {"that title over as much text with a page's status", 200,
         Page(u"pardon our interruption", std::u16string(900, u'x')), No, false, PageKind::Content},
        {"its words run on into another word", 200,
         Page(u"", u"the index is not a bottleneck: 12 ms a query"), No, false, PageKind::Content},
    });
}

TEST(PageKind, ARefusalByItsStatusOrByItsMessage) {
    std::u16string deep(400, u'x');
    deep += u" access denied";
    Check({
        {"401", 401, Page(u"", u"unauthorized"), No, false, PageKind::Blocked},
        {"403 showing the domain", 403, Page(u"", u"example.org"), Yes, false, PageKind::Blocked},
        {"429", 429, Page(u"", u"slow down"), No, false, PageKind::Blocked},
        {"451", 451, Page(u"", u""), No, false, PageKind::Blocked},
        {"its message, status 200", 200, Page(u"", u"сайт · доступ запрещён"), No, false,
         PageKind::Blocked},
        {"the words below the page's message", 200, Page(u"", deep), No, false, PageKind::Content},
        {"the words on a result", 200, Page(u"", u"example.org: access denied on 2 lists"), Yes,
         false, PageKind::Content},
        {"the words as a headline over an article", 200,
         Page(u"\"access denied\": millions locked out as a regulator orders a crackdown",
              Long(u"access denied")),
         No, false, PageKind::Content},
        {"its message with a failure's status", 503,
         Page(u"", u"your access to this site has been limited", {}, 900), No, false,
         PageKind::Blocked},
        {"a firewall's refusal with a status of no refusal", 406,
         Page(u"not acceptable!", u"this error was generated by mod_security."), No, false,
         PageKind::Blocked},
    });
}

TEST(PageKind, AFailureByItsStatusOrByItsMessage) {
    Check({
        {"500", 500, Page(u"", u"oops"), No, false, PageKind::Error},
        {"404 showing the domain", 404, Page(u"", u"no data about example.org yet"), Yes, false,
         PageKind::Error},
        {"406 that says nothing more", 406, Page(u"", u"not acceptable"), No, false,
         PageKind::Error},
        {"a 5xx with nothing to see", 503, Page(u"", u""), No, true, PageKind::Error},
        {"a missing page, status 200", 200, Page(u"page not found – a directory", u"home"), No,
         false, PageKind::Error},
        {"the database refusing the service", 200,
         Page(u"", u"warning: mysqli_connect(): (hy000/1045): access denied for user "
                   u"'root'@'localhost'"),
         No, false, PageKind::Error},
        {"an error as JSON, status 200", 200, Page(u"", u"{\"status\":\"error\",\"data\":null}"),
         No, false, PageKind::Error},
        {"a result that tells of the domain's error", 200,
         Page(u"", u"example.org is down: 503 service unavailable"), Yes, false, PageKind::Content},
        {"a count of errors", 200, Page(u"uptime", u"server errors: 0. internal errors: none"), No,
         false, PageKind::Content},
        {"its words as words of their own beside a sign", 200,
         Page(u"", u"(server error) please try later"), No, false, PageKind::Error},
    });
}

TEST(PageKind, ABlankPageHasNoTextAndOneColour) {
    Check({
        {"nothing", 200, Page(u"", u""), No, true, PageKind::Blank},
        {"a title only", 200, Page(u"react app", u""), No, true, PageKind::Blank},
        {"a picture and no text", 200, Page(u"", u""), No, false, PageKind::Content},
        {"a number", 200, Page(u"pr", u"3"), No, true, PageKind::Content},
        {"a vendor's script", 200, Page(u"", u"", {kSensor}), No, true, PageKind::Challenge},
    });
}

TEST(PageKind, ALinkToTheDomainIsFollowedUnlessEveryOneSaysNofollow) {
    const struct {
        int links, nofollow;
        bool robots;
        DomainLink link;
    } cases[] = {
        {0, 0, false, DomainLink::None},     {1, 0, false, DomainLink::Follow},
        {1, 1, false, DomainLink::NoFollow}, {2, 1, false, DomainLink::Follow},
        {1, 0, true, DomainLink::NoFollow},  {0, 0, true, DomainLink::None},
    };
    for (const auto& c : cases) {
        PageSignals page;
        page.domain_links = c.links;
        page.nofollow_links = c.nofollow;
        page.robots_nofollow = c.robots;
        EXPECT_EQ(std::string_view(DomainLinkName(LinkOf(page))), DomainLinkName(c.link))
            << c.links << " links, " << c.nofollow << " nofollow, robots " << c.robots;
    }
}

TEST(PageKind, NamesAreReadBack) {
    for (const PageKind kind : {PageKind::Content, PageKind::Challenge, PageKind::Blocked,
                                PageKind::Error, PageKind::Blank})
        EXPECT_EQ(PageKindNamed(PageKindName(kind)), kind);
    for (const DomainLink link : {DomainLink::None, DomainLink::Follow, DomainLink::NoFollow})
        EXPECT_EQ(DomainLinkNamed(DomainLinkName(link)), link);
    EXPECT_EQ(std::string_view(PageKindName(PageKind::Challenge)), "challenge");
    EXPECT_EQ(std::string_view(DomainLinkName(DomainLink::None)), "");
    EXPECT_FALSE(PageKindNamed("captcha"));
    EXPECT_FALSE(DomainLinkNamed("dofollow"));
}

} // namespace
} // namespace quillet

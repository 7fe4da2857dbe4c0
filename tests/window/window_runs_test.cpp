// Runs through the real window and browser against a loopback server: the
// services asked for, their pages' outcomes in the reports, the lanes.
#include "base/csv.h"
#include "base/utf.h"
#include "support/gui_support.h"
#include "support/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using testing::HttpServer;
using testing::MainWindow;
using testing::SpinUntil;

TEST_F(MainWindow, SingleSiteRunVisitsEveryServiceAboutAPauseApart) {
    HttpServer server;
    dir.write("good.txt", server.url("/s1?d=site.ru") + "\r\n" + server.url("/s2?d=site.ru") +
                              "\r\n " + server.url("/s3/site.ru") + " \r\n");
    open();
    form->Edit1.set_text("ex.com");
    form->Edit2.set_text("1");
    form->Button1.clicked();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 20'000));
    EXPECT_EQ(boxes.boxes[0].text, "Прогон сайта ex.com Закончен");
    EXPECT_EQ(boxes.boxes[0].title, ApplicationTitle());
    const auto requests = server.requests("/s");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/s1?d=ex.com");
    EXPECT_EQ(requests[1].target, "/s2?d=ex.com");
    EXPECT_EQ(requests[2].target, "/s3/ex.com");
    for (int i = 1; i < 3; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].at -
                                                                               requests[i - 1].at);
        EXPECT_GE(gap.count(), 900);
        EXPECT_LE(gap.count(), 2500);
    }
    EXPECT_EQ(form->Edit4.get_text(), server.url("/s3/ex.com"));
    EXPECT_FALSE(form->Timer1.enabled());
}

TEST_F(MainWindow, MultiSiteRunVisitsEveryDomainAndWritesTheirLists) {
    HttpServer server;
    dir.write("good.txt", server.url("/a?d=site.ru") + "\r\n" + server.url("/b/site.ru") + "\r\n");
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("one.com\ntwo.com\n");
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    EXPECT_FALSE(form->Form2().get_visible());
    const auto requests = server.requests("/");
    std::vector<std::string> targets;
    for (const auto& r : requests)
        targets.push_back(r.target);
    EXPECT_THAT(targets, ElementsAre("/a?d=one.com", "/b/one.com", "/a?d=two.com", "/b/two.com"));
    const auto result = dir.path() / "prog" / "result";
    for (const char* name : {"BB-one.com.txt", "url-one.com.txt", "original-one.com.txt",
                             "BB-two.com.txt", "url-two.com.txt", "original-two.com.txt"})
        EXPECT_TRUE(std::filesystem::exists(result / name)) << name;
    EXPECT_THAT(desktop.events,
                ElementsAre("play Sound.wav", "stop", "open file://" + result.string()));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindow, EveryVisitsOutcomeIsReported) {
    HttpServer server;
    server.add("/ok", {"<!DOCTYPE html><title>ok</title>ok"});
    server.add("/never", {"<!DOCTYPE html>late", 120'000});
    HttpServer* closed = new HttpServer;
    const std::string refused = closed->url("/refused");
    delete closed;
    dir.write("good.txt", server.url("/ok?d=site.ru") + "\r\n" + server.url("/missing") + "\r\n" +
                              refused + "\r\n" + server.url("/never") + "\r\n");
    open();
    form->Edit1.set_text("ex.com");
    form->Edit2.set_text("1");
    form->Button1.clicked();
    EXPECT_TRUE(form->StopButton.is_sensitive());
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 60'000));
    EXPECT_EQ(boxes.boxes[0].text, "Прогон сайта ex.com Закончен");
    EXPECT_FALSE(form->StopButton.is_sensitive());
    const std::string summary = "готово: 1 открыто (0 с доменом), 1 с ошибкой HTTP, 2 не открылись";
    EXPECT_TRUE(SpinUntil([&] { return form->Progress.get_text() == summary; }, 2000))
        << form->Progress.get_text();
    // However narrow the window, the summary is whole in its tooltip.
    EXPECT_EQ(form->Progress.get_tooltip_text(), summary);

    const std::string report =
        testing::read_bytes(dir.path() / "prog" / "result" / "visits-ex.com.csv");
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(report.substr(at, end - at));
    // The refused and the never-ending one got a second try.
    ASSERT_EQ(rows.size(), 7u) << report;
    EXPECT_EQ(rows[0], "template,address,outcome,status,seconds,error,note,domain_shown,try,look,"
                       "page,link,proxy");
    EXPECT_THAT(rows[1], ::testing::StartsWith(server.url("/ok?d=site.ru") + "," +
                                               server.url("/ok?d=ex.com") + ",loaded,200,"));
    EXPECT_THAT(rows[2], ::testing::HasSubstr(",loaded,404,"));
    EXPECT_THAT(rows[3], ::testing::StartsWith(refused + "," + refused + ",failed,,"));
    EXPECT_NE(ParseCsv(rows[3]).at(0).at(5), "");              // the engine's reason
    EXPECT_THAT(rows[4], ::testing::HasSubstr(",timeout,,8")); // the page wait, 8 s here
    EXPECT_THAT(rows[5], ::testing::StartsWith(refused + "," + refused + ",failed,,"));
    EXPECT_EQ(ParseCsv(rows[5]).at(0).at(8), "2");
    EXPECT_THAT(rows[6], ::testing::HasSubstr(",timeout,,8"));
    EXPECT_EQ(ParseCsv(rows[6]).at(0).at(8), "2");
}

TEST_F(MainWindow, AFailedPageLeavesANoteNotThePreviousPage) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>previous</title>previous"});
    open();
    form->Chromium1.Load(from_utf8(server.url("/page")));
    ASSERT_TRUE(SpinUntil([&] { return form->Edit4.get_text() == server.url("/page"); }));
    HttpServer* closed = new HttpServer;
    const std::string refused = closed->url("/refused");
    delete closed;
    std::u16string reason;
    const Connection watch1 = form->Chromium1.OnLoadError.Connect(
        [&](LoadId, const std::u16string& why, bool) { reason = why; });
    int ends = 0;
    const Connection watch2 =
        form->Chromium1.OnLoadEnd.Connect([&](LoadId, const PageEnd&) { ++ends; });
    auto* view = WEBKIT_WEB_VIEW(form->Chromium1.widget().gobj());
    const auto title = [&] {
        const char* t = webkit_web_view_get_title(view);
        return std::string(t ? t : "");
    };
    // A closed port, and one the engine refuses before it starts.
    for (const std::string& address : {refused, std::string("http://127.0.0.1:1/blocked")}) {
        SCOPED_TRACE(address);
        reason.clear();
        form->Chromium1.Load(from_utf8(address));
        ASSERT_TRUE(SpinUntil([&] { return title() == address; })) << title();
        testing::Spin(500);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(ends, 0); // the note is no page of the run's
        EXPECT_EQ(form->Edit4.get_text(), server.url("/page"));
    }
}

TEST_F(MainWindow, TheMultiSiteRunWaitsForPagesSlowerThanThePause) {
    HttpServer server;
    const std::string page =
        "<!DOCTYPE html><script>onload = () => fetch('/loaded' + location.search)</script>slow";
    server.add("/a", {page, 2000});
    server.add("/b", {page, 2000});
    dir.write("good.txt",
              server.url("/a?d=site.ru") + "\r\n" + server.url("/b?d=site.ru") + "\r\n");
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("one.com\ntwo.com\n");
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    std::vector<std::string> asked;
    for (const auto& r : server.requests("/a"))
        asked.push_back(r.target);
    for (const auto& r : server.requests("/b"))
        asked.push_back(r.target);
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre("/a?d=one.com", "/a?d=two.com",
                                                       "/b?d=one.com", "/b?d=two.com"));
    ASSERT_TRUE(SpinUntil([&] { return server.requests("/loaded").size() >= 4; }, 5000));
    std::vector<std::string> loaded;
    for (const auto& r : server.requests("/loaded"))
        loaded.push_back(r.target);
    EXPECT_THAT(loaded, ElementsAre("/loaded?d=one.com", "/loaded?d=one.com", "/loaded?d=two.com",
                                    "/loaded?d=two.com"));
    for (const char* domain : {"one.com", "two.com"}) {
        const std::string report = testing::read_bytes(dir.path() / "prog" / "result" /
                                                       (std::string("visits-") + domain + ".csv"));
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
        EXPECT_EQ(report.find(",replaced,"), std::string::npos) << report;
    }
}

TEST_F(MainWindow, FourLanesAskEachWebHostOnePageAtATimeAndThePauseApart) {
    // Six services on three hosts, two on each.
    HttpServer server(3);
    std::string good;
    for (int i = 0; i < 6; ++i) {
        server.add("/s" + std::to_string(i), {"<!DOCTYPE html>service", 300});
        good += server.url("/s" + std::to_string(i) + "?d=site.ru", i % 3) + "\r\n";
    }
    dir.write("good.txt", good);
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("a.com\nb.com\n");
    form->Form2().Lanes.set_value(4);
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    const auto requests = server.requests("/s");
    EXPECT_EQ(requests.size(), 12u);
    EXPECT_EQ(server.most_at_once_on_a_host(), 1);
    // As the hosts saw them: never two requests closer than the pause.
    std::map<int, std::chrono::steady_clock::time_point> last;
    for (const auto& r : requests) {
        if (last.count(r.host)) {
            EXPECT_GE(r.at - last[r.host], std::chrono::milliseconds(1000))
                << r.target << " on host " << r.host;
        }
        last[r.host] = r.at;
    }
}

TEST_F(MainWindow, FourLanesLoadEveryPageToItsEndOnce) {
    // Each service on a web host of its own: one host is asked one page at
    // a time.
    HttpServer server(6);
    const std::string page =
        "<!DOCTYPE html><script>onload = () => fetch('/loaded' + location.pathname + "
        "location.search)</script>service";
    std::string good;
    for (int i = 0; i < 6; ++i) {
        server.add("/s" + std::to_string(i), {page, 2000});
        good += server.url("/s" + std::to_string(i) + "?d=site.ru", i) + "\r\n";
    }
    dir.write("good.txt", good);
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("a.com\nb.com\nc.com\nd.com\n");
    form->Form2().Lanes.set_value(4);
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    // The four lanes had pages under way together, never two on one host.
    EXPECT_EQ(server.most_at_once(), 4);
    EXPECT_EQ(server.most_at_once_on_a_host(), 1);
    std::set<std::string> asked;
    for (const auto& r : server.requests("/s"))
        asked.insert(r.target);
    EXPECT_EQ(server.requests("/s").size(), 24u);
    EXPECT_EQ(asked.size(), 24u);
    // Every page ran its load event (the views of the last ones may be gone
    // before their report reaches the server) ...
    std::set<std::string> loaded;
    for (const auto& r : server.requests("/loaded"))
        loaded.insert(r.target);
    EXPECT_GE(loaded.size(), 24u - 3u);
    for (const auto& target : loaded)
        EXPECT_TRUE(asked.count(target.substr(std::string("/loaded").size()))) << target;
    // ... and every page ended as loaded, in each domain's report in list order.
    for (const char* domain : {"a.com", "b.com", "c.com", "d.com"}) {
        const std::string report = testing::read_bytes(dir.path() / "prog" / "result" /
                                                       (std::string("visits-") + domain + ".csv"));
        std::string expected_start = "template,address,outcome,status,seconds,error,note,domain_"
                                     "shown,try,look,page,link,proxy\n";
        EXPECT_EQ(report.substr(0, expected_start.size()), expected_start);
        for (int i = 0; i < 6; ++i) {
            const std::string row = server.url("/s" + std::to_string(i) + "?d=site.ru", i) + "," +
                                    server.url("/s" + std::to_string(i) + "?d=" + domain, i) +
                                    ",loaded,200,";
            const auto at = report.find(row);
            EXPECT_NE(at, std::string::npos) << row << "\n" << report;
            if (i > 0) {
                EXPECT_GT(at, report.find(server.url("/s" + std::to_string(i - 1) + "?d=", i - 1)));
            }
        }
    }
    // The lanes are gone; the main browser fills the area again.
    EXPECT_EQ(form->Chromium1.widget().get_parent()->get_parent(), form.get());
}

} // namespace
} // namespace quillet

#include "app/main_window.h"
#include "app/program.h"
#include "fakes.h"
#include "gui_support.h"
#include "http_server.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include <webkit2/webkit2.h>

namespace quillet {
namespace {

using testing::DialogWatcher;
using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::HttpServer;
using testing::SpinUntil;

// A main window on a real browser, with its program folder's launcher page
// and its list files in a fresh folder; the desktop is a stand-in.
class MainWindow : public ::testing::Test {
protected:
    void open(bool with_lists = true) {
        if (with_lists) {
            if (!std::filesystem::exists(dir / "good.txt"))
                dir.write("good.txt", "");
            if (!std::filesystem::exists(dir / "bad.txt"))
                dir.write("bad.txt", "");
        }
        form = testing::OpenMainWindow(dir, desktop, code_page, loop);
        ASSERT_EQ(form->Edit4.get_text(), StartPageUri(dir.path() / "prog"));
    }

    testing::TempDir dir;
    FakeDesktop desktop;
    CodePage code_page{"UTF-8"};
    GlibEventLoop loop;
    DialogWatcher boxes;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindow, ControlsAfterStartUp) {
    dir.write("good.txt", "https://a/site.ru\r\nhttps://b/\r\n");
    open();
    TForm1& f = *form;
    EXPECT_EQ(f.get_title(), "Quillet 1.4 by quillet.example");
    EXPECT_EQ(f.Edit1.get_text(), "site.ru");
    EXPECT_EQ(f.Edit2.get_text(), "20");
    EXPECT_EQ(f.Edit3.get_text(), "");
    // Captions as shown, each with its mnemonic (Alt and the letter).
    const std::pair<Gtk::Button*, std::pair<const char*, gunichar>> captions[] = {
        {&f.Button1, {"Запустить", U'з'}},    {&f.Button2, {"открыть", U'о'}},
        {&f.Button3, {"Сохранить", U'с'}},    {&f.Button4, {"Много сайтов", U'м'}},
        {&f.Button5, {"Следующий", U'л'}},    {&f.CheckBox1, {"Ручной прогон", U'р'}},
        {&f.CheckBox2, {"BB коды", U'b'}},    {&f.CheckBox3, {"A < href=", U'a'}},
        {&f.Chebox4, {"Оригинальные", U'г'}},
    };
    for (const auto& [button, caption] : captions) {
        // The caption is read from the label inside the button, because get_text() gives it
        // without the mnemonic underscore. The mnemonic is a key value, which
        // gdk_keyval_to_unicode turns into a letter that can be compared with the Cyrillic ones.
        auto* label = dynamic_cast<Gtk::Label*>(button->get_child());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_text(), caption.first);
        EXPECT_EQ(gdk_keyval_to_unicode(label->get_mnemonic_keyval()), caption.second)
            << caption.first;
    }
    EXPECT_FALSE(f.CheckBox1.get_active());
    EXPECT_TRUE(f.CheckBox2.get_active() && f.CheckBox3.get_active() && f.Chebox4.get_active());
    EXPECT_FALSE(f.Button5.get_visible());
    EXPECT_TRUE(f.Button1.get_visible() && f.Edit2.get_visible() && f.Button4.get_visible());
    EXPECT_EQ(f.Label1.get_text(), "");
    EXPECT_EQ(f.Label2.get_text(), "");
    EXPECT_FALSE(f.Form2().get_visible());
    EXPECT_EQ(f.control().state().ServiceList.Count(), 2u);

    // Exactly four controls have a hint.
    EXPECT_EQ(f.Edit1.get_tooltip_text(),
              "Введите имя сайта без http, https и www. Например example.com");
    EXPECT_EQ(f.Button1.get_tooltip_text(),
              "Запуск автоматического режима. Перед закуском пропишите url  сайта");
    EXPECT_EQ(f.Edit2.get_tooltip_text(), "Задерка в секундах. Рекомендуется больше 10");
    EXPECT_EQ(f.Edit3.get_tooltip_text(), "Тут отображается текущий url. ");
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
             &f.Edit4, &f.Button2, &f.Button3, &f.Button4, &f.Button5, &f.CheckBox1, &f.CheckBox2,
             &f.CheckBox3, &f.Chebox4})
        EXPECT_FALSE(w->get_has_tooltip());

    EXPECT_EQ(f.Edit4.get_text(), StartPageUri(dir.path() / "prog"));
}

TEST_F(MainWindow, AMissingListIsReportedAndStartUpGoesOn) {
    // Passing false leaves good.txt missing, as the message below shows. The error becomes one
    // box, and the window still comes up in automatic mode with an empty list.
    open(false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, ApplicationTitle());
    EXPECT_EQ(boxes.boxes[0].text, "Cannot open file \"" + (dir / "good.txt").string() +
                                       "\". No such file or directory.");
    EXPECT_FALSE(form->Button5.get_visible());
    EXPECT_TRUE(form->control().state().ServiceList.Empty());
}

TEST_F(MainWindow, ManualModeSwitchesTheControls) {
    dir.write("bad.txt", "https://m/\r\n");
    open();
    form->CheckBox1.set_active(true);
    EXPECT_TRUE(form->Button5.get_visible());
    EXPECT_FALSE(form->Button1.get_visible() || form->Edit2.get_visible() ||
                 form->Button4.get_visible());
    // Manual mode works on bad.txt, whose single line gives this count.
    EXPECT_EQ(form->control().state().ServiceList.Count(), 1u);
    form->CheckBox1.set_active(false);
    EXPECT_FALSE(form->Button5.get_visible());
    EXPECT_TRUE(form->Button1.get_visible() && form->Edit2.get_visible());
}

TEST_F(MainWindow, OpenHandsOnlyWebAddressesToTheDesktop) {
    open();
    // Only the two http and https addresses get through, whatever the case of the scheme. The
    // other five texts, the empty one included, are dropped without a message.
    for (const char* text : {"https://example.com/a?b", "HTTP://x/", "", "file:///etc/passwd",
                             "/usr/bin/xterm", "javascript:alert(1)", "mailto:a@b"}) {
        form->Edit4.set_text(text);
        form->Button2.clicked();
    }
    EXPECT_THAT(desktop.events, ElementsAre("open https://example.com/a?b", "open HTTP://x/"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindow, ManySitesShowsTheOneMultiDomainWindow) {
    open();
    form->Button4.clicked();
    form->Button4.clicked();
    EXPECT_TRUE(form->Form2().get_visible());
    int windows = 0;
    // Counting by title over all top-level windows, hidden ones too, shows that the second click
    // reuses the first window.
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        windows += w->get_title() == "Множественный прогон" ? 1 : 0;
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(form->Button1.is_sensitive());
    form->Form2().Button2.clicked();
    EXPECT_FALSE(form->Form2().get_visible());
}

TEST_F(MainWindow, SaveWritesTheListsAndHandsTheFolderToTheDesktop) {
    dir.write("good.txt", "https://a/?u=site.ru\r\n");
    dir.write("bad.txt", "https://b/SITE.RU\r\n");
    open();
    form->Edit1.set_text("ex.com");
    form->Chebox4.set_active(false);
    form->Button3.clicked();
    const auto result = dir.path() / "prog" / "result";
    EXPECT_EQ(testing::read_bytes(result / "BB-ex.com.txt"),
              "\xEF\xBB\xBF[url=https://a/?u=ex.com]https://a/?u=ex.com[/url],\r\n"
              "[url=https://b/ex.com]https://b/ex.com[/url],\r\n");
    EXPECT_TRUE(std::filesystem::exists(result / "url-ex.com.txt"));
    EXPECT_FALSE(std::filesystem::exists(result / "original-ex.com.txt"));
    EXPECT_THAT(desktop.events, ElementsAre("open file://" + result.string()));
}

TEST_F(MainWindow, LoadEndReportsTheTopFrameAndLoadErrorsChangeNothing) {
    HttpServer server;
    server.add("/top", {"<!DOCTYPE html><title>top</title><iframe src=\"/inner\"></iframe>"});
    server.add("/inner", {"<!DOCTYPE html>inner", 300});
    open();
    const std::string top = server.url("/top?x=1");
    form->Chromium1.Load(from_utf8(top));
    ASSERT_TRUE(SpinUntil([&] { return server.requests("/inner").size() == 1; }));
    ASSERT_TRUE(SpinUntil([&] { return form->Edit4.get_text() == top; }));
    testing::Spin(600); // the inner frame has finished too
    EXPECT_EQ(form->Edit4.get_text(), top);

    // A closed port: the load fails, and the field does not move.
    HttpServer* closed = new HttpServer;
    const std::string refused = closed->url("/nothing");
    delete closed;
    LoadId failed = 0;
    form->Chromium1.OnLoadError.connect(
        [&](LoadId id, const std::u16string&, bool) { failed = id; });
    const LoadId load = form->Chromium1.Load(from_utf8(refused));
    ASSERT_TRUE(SpinUntil([&] { return failed == load; }));
    testing::Spin(300);
    EXPECT_EQ(form->Edit4.get_text(), top);
}

// The server answers, but a zip file is not something the view displays, so the load ends through
// OnLoadError just as a refused connection does. The single request shows that no second attempt
// follows.
TEST_F(MainWindow, AFileTheViewCannotShowEndsAsAFailedLoad) {
    HttpServer server;
    server.add("/file.zip", {"PK not really a zip", 0, "application/zip"});
    open();
    const std::string before = form->Edit4.get_text();
    LoadId failed = 0;
    form->Chromium1.OnLoadError.connect(
        [&](LoadId id, const std::u16string&, bool) { failed = id; });
    const LoadId load = form->Chromium1.Load(from_utf8(server.url("/file.zip")));
    ASSERT_TRUE(SpinUntil([&] { return failed == load; }));
    EXPECT_EQ(form->Edit4.get_text(), before);
    EXPECT_EQ(server.requests("/file.zip").size(), 1u);
}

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
    const std::string summary = "готово: 1 открыто, 1 с ошибкой HTTP, 2 не открылись";
    EXPECT_TRUE(SpinUntil([&] { return form->Progress.get_text() == summary; }, 2000))
        << form->Progress.get_text();

    const std::string report =
        testing::read_bytes(dir.path() / "prog" / "result" / "visits-ex.com.csv");
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(report.substr(at, end - at));
    ASSERT_EQ(rows.size(), 5u) << report;
    EXPECT_EQ(rows[0], "template,address,outcome,status,seconds,error");
    EXPECT_THAT(rows[1], ::testing::StartsWith(server.url("/ok?d=site.ru") + "," +
                                               server.url("/ok?d=ex.com") + ",loaded,200,"));
    EXPECT_THAT(rows[2], ::testing::HasSubstr(",loaded,404,"));
    EXPECT_THAT(rows[3], ::testing::StartsWith(refused + "," + refused + ",failed,,"));
    EXPECT_THAT(rows[3], ::testing::Not(::testing::EndsWith(","))); // the engine's reason
    EXPECT_THAT(rows[4], ::testing::HasSubstr(",timeout,,8"));      // the page wait, 8 s here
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
    form->Chromium1.OnLoadError.connect(
        [&](LoadId, const std::u16string& why, bool) { reason = why; });
    int ends = 0;
    form->Chromium1.OnLoadEnd.connect([&](LoadId, const std::u16string&, int) { ++ends; });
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

TEST_F(MainWindow, FourLanesLoadEveryPageToItsEndOnce) {
    HttpServer server;
    const std::string page =
        "<!DOCTYPE html><script>onload = () => fetch('/loaded' + location.pathname + "
        "location.search)</script>service";
    std::string good;
    for (int i = 0; i < 6; ++i) {
        server.add("/s" + std::to_string(i), {page, 2000});
        good += server.url("/s" + std::to_string(i) + "?d=site.ru") + "\r\n";
    }
    dir.write("good.txt", good);
    open();
    form->Edit2.set_text("1");
    form->Button4.clicked();
    form->Form2().Memo1.get_buffer()->set_text("a.com\nb.com\nc.com\nd.com\n");
    form->Form2().Lanes.set_value(4);
    const auto started = std::chrono::steady_clock::now();
    form->Form2().Button1.clicked(); // returns when the whole run has ended
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // 24 pages of 2 s on 4 lanes, then the sound's 5 s: far from 24 x 2 s.
    EXPECT_LT(seconds, 30.0);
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
        std::string expected_start = "template,address,outcome,status,seconds,error\n";
        EXPECT_EQ(report.substr(0, expected_start.size()), expected_start);
        for (int i = 0; i < 6; ++i) {
            const std::string row = server.url("/s" + std::to_string(i) + "?d=site.ru") + "," +
                                    server.url("/s" + std::to_string(i) + "?d=" + domain) +
                                    ",loaded,200,";
            const auto at = report.find(row);
            EXPECT_NE(at, std::string::npos) << row << "\n" << report;
            if (i > 0) {
                EXPECT_GT(at, report.find(server.url("/s" + std::to_string(i - 1) + "?d=")));
            }
        }
    }
    // The lanes are gone; the main browser fills the area again.
    EXPECT_EQ(form->Chromium1.widget().get_parent()->get_parent(), form.get());
}

TEST(Program, StartPageAndTitle) {
    EXPECT_EQ(StartPageUri("/opt/my tools/Ж"), "file:///opt/my%20tools/%D0%96/launcher/index.html");
    EXPECT_EQ(ApplicationTitle("quillet"), "quillet");
    // Everything from the first dot on is cut, and the letters after the first become small:
    // QUILLET.Bin.x gives Quillet. The first letter keeps its case, so quillet above stays as it
    // is.
    EXPECT_EQ(ApplicationTitle("QUILLET.Bin.x"), "Quillet");
    EXPECT_EQ(ApplicationTitle("ЖУК.exe"), "Жук");
    EXPECT_TRUE(IsWebAddress("https://a/"));
    // httpsx begins with https but is another scheme, so a test for the bare prefix would not do.
    EXPECT_FALSE(IsWebAddress("httpsx://a/"));
    EXPECT_FALSE(IsWebAddress("www.example.com"));
}

} // namespace
} // namespace quillet

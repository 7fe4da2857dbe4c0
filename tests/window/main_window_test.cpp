#include "app/program.h"
#include "app/windows/main_window.h"
#include "base/utf.h"
#include "support/fake_desktop.h"
#include "support/gui_support.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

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

using testing::MainWindow;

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
    EXPECT_EQ(f.ServiceList.Count(), 2u);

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
    open(false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, ApplicationTitle());
    EXPECT_EQ(boxes.boxes[0].text, "Cannot open file \"" + (dir / "good.txt").string() +
                                       "\". No such file or directory.");
    EXPECT_FALSE(form->Button5.get_visible());
    EXPECT_TRUE(form->ServiceList.Empty());
}

TEST_F(MainWindow, ManualModeSwitchesTheControls) {
    dir.write("bad.txt", "https://m/\r\n");
    open();
    form->CheckBox1.set_active(true);
    EXPECT_TRUE(form->Button5.get_visible());
    EXPECT_FALSE(form->Button1.get_visible() || form->Edit2.get_visible() ||
                 form->Button4.get_visible());
    EXPECT_EQ(form->ServiceList.Count(), 1u);
    form->CheckBox1.set_active(false);
    EXPECT_FALSE(form->Button5.get_visible());
    EXPECT_TRUE(form->Button1.get_visible() && form->Edit2.get_visible());
}

TEST_F(MainWindow, OpenHandsOnlyWebAddressesToTheDesktop) {
    open();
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
    // Its load event, which waits for the inner frame, tells the server.
    server.add("/top", {"<!DOCTYPE html><title>top</title><iframe src=\"/inner\"></iframe>"
                        "<script>addEventListener('load', () => fetch('/top-loaded'));</script>"});
    server.add("/inner", {"<!DOCTYPE html>inner", 300});
    open();
    const std::string top = server.url("/top?x=1");
    form->Chromium1.Load(from_utf8(top));
    ASSERT_TRUE(SpinUntil([&] { return server.requests("/inner").size() == 1; }));
    ASSERT_TRUE(SpinUntil([&] { return form->Edit4.get_text() == top; }));
    ASSERT_TRUE(SpinUntil([&] { return !server.requests("/top-loaded").empty(); }))
        << "the inner frame never finished";
    EXPECT_EQ(form->Edit4.get_text(), top);

    // A closed port: the load fails, and the field does not move.
    HttpServer* closed = new HttpServer;
    const std::string refused = closed->url("/nothing");
    delete closed;
    LoadId failed = 0;
    const Connection watch1 = form->Chromium1.OnLoadError.Connect(
        [&](LoadId id, const std::u16string&, bool) { failed = id; });
    const LoadId load = form->Chromium1.Load(from_utf8(refused));
    ASSERT_TRUE(SpinUntil([&] { return failed == load; }));
    testing::Spin(300);
    EXPECT_EQ(form->Edit4.get_text(), top);
}

TEST_F(MainWindow, AFileTheViewCannotShowEndsAsAFailedLoad) {
    HttpServer server;
    server.add("/file.zip", {"PK not really a zip", 0, "application/zip"});
    open();
    const std::string before = form->Edit4.get_text();
    LoadId failed = 0;
    const Connection watch2 = form->Chromium1.OnLoadError.Connect(
        [&](LoadId id, const std::u16string&, bool) { failed = id; });
    const LoadId load = form->Chromium1.Load(from_utf8(server.url("/file.zip")));
    ASSERT_TRUE(SpinUntil([&] { return failed == load; }));
    EXPECT_EQ(form->Edit4.get_text(), before);
    EXPECT_EQ(server.requests("/file.zip").size(), 1u);
}

TEST(Program, StartPageAndTitle) {
    EXPECT_EQ(StartPageUri("/opt/my tools/Ж"), "file:///opt/my%20tools/%D0%96/launcher/index.html");
    EXPECT_EQ(ApplicationTitle("quillet"), "quillet");
    EXPECT_EQ(ApplicationTitle("QUILLET.Bin.x"), "Quillet");
    EXPECT_EQ(ApplicationTitle("ЖУК.exe"), "Жук");
    EXPECT_TRUE(IsWebAddress("https://a/"));
    EXPECT_FALSE(IsWebAddress("httpsx://a/"));
    EXPECT_FALSE(IsWebAddress("www.example.com"));
}

} // namespace
} // namespace quillet

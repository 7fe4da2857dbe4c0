// What the window tests share: turning the GLib loop until something holds,
// and answering the boxes the program shows.
#pragma once

#include "app/glib_loop.h"
#include "app/program.h"
#include "app/windows/main_window.h"
#include "engine/pause.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::testing {

// Dispatches events until `done` holds or `timeout_ms` pass; returns `done()`.
inline bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 15'000) {
    GlibEventLoop loop;
    PauseUntil(timeout_ms, loop, done);
    return done();
}

inline void Spin(int ms) {
    GlibEventLoop loop;
    Pause(ms, loop);
}

// The runs' fixed waits in the window tests: a page is given up after 8 s
// (where the pause is shorter: the slowest test page takes 2 s, and a new
// lane's first one waits for its web process), the completion sound gets
// half a second.
inline constexpr RunLimits kTestLimits{8'000, 500};

// Opens the main window as the program does, on a program folder made in
// `dir` (prog/, with a start page and result/) and the list files in `dir`,
// and waits until its start page has loaded (about:blank ends before it).
inline std::unique_ptr<TForm1> OpenMainWindow(const TempDir& dir, Desktop& desktop,
                                              const CodePage& code_page, GlibEventLoop& loop,
                                              RunLimits limits = kTestLimits) {
    const auto program = dir.path() / "prog";
    std::filesystem::create_directories(program / "launcher");
    std::filesystem::create_directories(program / "result");
    dir.write("prog/launcher/index.html", "<!DOCTYPE html><title>start</title>start");
    auto form =
        std::make_unique<TForm1>(desktop, Places{program, dir.path()}, code_page, loop, limits);
    form->CreateForm2();
    form->show();
    const std::string start_page = StartPageUri(program);
    SpinUntil([&] { return form->Edit4.get_text() == start_page; });
    return form;
}

// Presses OK on every message box as it appears, after noting its caption
// and text.
class DialogWatcher {
public:
    struct Box {
        std::string title;
        std::string text;
    };

    DialogWatcher() { source_ = g_timeout_add(20, &DialogWatcher::poll, this); }
    ~DialogWatcher() { g_source_remove(source_); }
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    std::vector<Box> boxes;

private:
    static gboolean poll(gpointer self) {
        auto* watcher = static_cast<DialogWatcher*>(self);
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            auto* box = dynamic_cast<Gtk::MessageDialog*>(window);
            if (!box || !box->get_visible() || box->get_data("quillet-answered"))
                continue;
            box->set_data("quillet-answered", box);
            watcher->boxes.push_back({box->get_title(), box->property_text().get_value()});
            box->response(Gtk::RESPONSE_OK);
        }
        return G_SOURCE_CONTINUE;
    }

    guint source_ = 0;
};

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

} // namespace quillet::testing

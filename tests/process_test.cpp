// The program as a process on the X display: started, looked at and closed
// from outside, as a user's desktop would.
#include "http_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using quillet::testing::HttpServer;
using quillet::testing::TempDir;
using Clock = std::chrono::steady_clock;

class XDisplay {
public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {
        // Windows come and go while we look: an error about one that has
        // just gone is no reason for Xlib to end the test process.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (display_)
            XCloseDisplay(display_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ::Display* get() const { return display_; }

    // A mapped top-level window whose name is `name`.
    std::optional<Window> find(const std::string& name) const {
        return find_below(DefaultRootWindow(display_), name);
    }

    std::optional<Window> wait_for(const std::string& name,
                                   std::chrono::milliseconds timeout) const {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (auto w = find(name))
                return w;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // What the close box of a window manager sends.
    void close(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // With no window manager the keyboard goes to the window under the
    // pointer.
    void point_at(int x, int y) const {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(100ms);
    }

    // Presses a key, with modifiers held, as a keyboard would. A key the
    // layout lacks (a Cyrillic letter on a US layout) is put on a spare
    // keycode for the press, as a second layout would have it.
    void key(KeySym sym, std::initializer_list<KeySym> modifiers = {}) const {
        KeyCode code = XKeysymToKeycode(display_, sym);
        KeyCode spare = 0;
        if (code == 0) {
            spare = spare_keycode();
            KeySym mapped[2] = {sym, sym};
            XChangeKeyboardMapping(display_, spare, 2, mapped, 1);
            XSync(display_, False);
            std::this_thread::sleep_for(200ms); // the program reads the new map
            code = spare;
        }
        for (const KeySym m : modifiers)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *m), False, 0);
        XSync(display_, False);
        if (spare) {
            std::this_thread::sleep_for(200ms);
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display_, spare, 2, none, 1);
            XSync(display_, False);
        }
    }

private:
    // The window's title in UTF-8 (_NET_WM_NAME; WM_NAME holds other
    // character sets for titles beyond Latin-1).
    std::string title(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0,
                               1024, False, XInternAtom(display_, "UTF8_STRING", False), &type,
                               &format, &items, &after, &data) != Success ||
            !data)
            return {};
        std::string text(reinterpret_cast<char*>(data), items);
        XFree(data);
        return text;
    }

    KeyCode spare_keycode() const {
        int min = 0;
        int max = 0;
        XDisplayKeycodes(display_, &min, &max);
        int per_code = 0;
        KeySym* map =
            XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per_code);
        KeyCode spare = 0;
        for (int c = max; c >= min && spare == 0; --c) {
            bool empty = true;
            for (int i = 0; i < per_code; ++i)
                empty = empty && map[(c - min) * per_code + i] == NoSymbol;
            if (empty)
                spare = static_cast<KeyCode>(c);
        }
        XFree(map);
        return spare;
    }

    std::optional<Window> find_below(Window parent, const std::string& name) const {
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count))
            return std::nullopt;
        std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && title(children[i]) == name)
                return children[i];
        }
        return std::nullopt;
    }

    ::Display* display_;
};

// How a test starts the program: its words after the name, changes to its
// environment, and whether it gets a D-Bus session of its own (with the
// accessibility bus, as a desktop session has).
struct Launch {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // an empty value unsets
    bool own_dbus_session = false;
    std::filesystem::path stderr_file;
};

class Program {
public:
    explicit Program(const std::filesystem::path& work_dir, const Launch& launch = {}) {
        std::vector<std::string> argv;
        if (launch.own_dbus_session)
            argv = {"dbus-run-session", "--"};
        argv.push_back(QUILLET_BINARY);
        argv.insert(argv.end(), launch.args.begin(), launch.args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlive the test, even one that dies; a group of its own,
            // so that whatever it starts goes with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid(0, 0);
            for (const auto& [name, value] : launch.env)
                value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
            if (!launch.stderr_file.empty()) {
                const int fd =
                    ::open(launch.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(fd, 2);
            }
            std::vector<char*> c_argv;
            for (auto& a : argv)
                c_argv.push_back(a.data());
            c_argv.push_back(nullptr);
            if (::chdir(work_dir.c_str()) == 0)
                ::execvp(c_argv[0], c_argv.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit status, if the process ends within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

const std::string kCaption = "Quillet 1.4 by quillet.example";
const std::string kBoxCaption = "quillet";

// A point inside the main window, which stands at the screen's corner (no
// window manager), over its browser.
constexpr int kInsideX = 700, kInsideY = 400;

// The buttons' mnemonics: Alt with the underlined letter.
void PressStart(const XDisplay& display) {
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Cyrillic_ze, {XK_Alt_L}); // "Запустить"
}

void PressSave(const XDisplay& display) {
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Cyrillic_es, {XK_Alt_L}); // "Сохранить"
}

// The main window of a program just started, once it has settled.
std::optional<Window> SettledMainWindow(const XDisplay& display) {
    const auto window = display.wait_for(kCaption, 30s);
    if (window)
        std::this_thread::sleep_for(1s);
    return window;
}

// "Сохранить", where it must fail: the error box, or nothing within 10 s.
std::optional<Window> SaveIntoAnErrorBox(const XDisplay& display) {
    PressSave(display);
    return display.wait_for(kBoxCaption, 10s);
}

// Until the server has had `count` requests for `prefix`, 10 s at most.
bool AwaitRequests(const HttpServer& server, const std::string& prefix, std::size_t count) {
    const auto until = Clock::now() + 10s;
    while (server.requests(prefix).size() < count && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    return server.requests(prefix).size() >= count;
}

// Closing the main window ends the process with exit code 0 within a second.
void ExpectClosingEndsAtOnce(const XDisplay& display, Window main_window, Program& program) {
    const auto closed_at = Clock::now();
    display.close(main_window);
    const auto status = program.wait(5s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(Clock::now() - closed_at, 1s);
}

TEST(Process, MissingListIsReportedThenTheWindowOpensAndClosesWithExitCodeZero) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    TempDir dir;
    Program program(dir.path());
    const auto box = display.wait_for(kBoxCaption, 30s);
    ASSERT_TRUE(box) << "no error box";
    display.close(*box);
    const auto main_window = display.wait_for(kCaption, 30s);
    ASSERT_TRUE(main_window) << "no main window";
    std::this_thread::sleep_for(500ms);
    ExpectClosingEndsAtOnce(display, *main_window, program);
}

TEST(Process, ClosingDuringARunEndsAtOnce) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    HttpServer server;
    server.add("/slow", {"<!DOCTYPE html>slow", 20'000});
    TempDir dir;
    dir.write("good.txt", server.url("/slow?d=site.ru") + "\r\n" + server.url("/next") + "\r\n");
    Program program(dir.path());
    const auto main_window = SettledMainWindow(display);
    ASSERT_TRUE(main_window);
    PressStart(display);
    ASSERT_TRUE(AwaitRequests(server, "/slow", 1)) << "the run did not start";
    ExpectClosingEndsAtOnce(display, *main_window, program);
    EXPECT_TRUE(server.requests("/next").empty());
}

TEST(Process, AFifoAsTheAutomaticListIsReportedAtStartUp) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "good.txt").c_str(), 0600), 0);
    Program program(dir.path());
    const auto box = display.wait_for(kBoxCaption, 30s);
    ASSERT_TRUE(box) << "no error box: the open blocked";
    display.close(*box);
    const auto main_window = display.wait_for(kCaption, 30s);
    ASSERT_TRUE(main_window) << "no main window";
    ExpectClosingEndsAtOnce(display, *main_window, program);
}

TEST(Process, AFifoAsTheManualListFailsSaveAndTheWindowStaysUsable) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    TempDir dir;
    dir.write("good.txt", "https://a/site.ru\r\n");
    ASSERT_EQ(::mkfifo((dir / "bad.txt").c_str(), 0600), 0);
    Program program(dir.path());
    const auto main_window = SettledMainWindow(display);
    ASSERT_TRUE(main_window);
    const auto box = SaveIntoAnErrorBox(display);
    ASSERT_TRUE(box) << "no error box: the open blocked";
    display.close(*box);
    std::this_thread::sleep_for(300ms);
    ExpectClosingEndsAtOnce(display, *main_window, program);
}

// Under a locale whose character set is not UTF-8, with the accessibility bus
// of a desktop session listening, an error box's system text is valid UTF-8:
// GTK shows it as text and D-Bus accepts it.
TEST(Process, AnErrorUnderAnEightBitLocaleIsShownAndTheProgramLivesOn) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    TempDir dir;
    const auto locales = dir / "locales";
    std::filesystem::create_directory(locales);
    const std::string localedef = "localedef -i ru_RU -f CP1251 '" +
                                  (locales / "ru_RU.CP1251").string() + "' >/dev/null 2>&1";
    (void)std::system(localedef.c_str());
    ASSERT_TRUE(std::filesystem::exists(locales / "ru_RU.CP1251" / "LC_CTYPE"))
        << "cannot make the locale";
    dir.write("good.txt", "https://a/site.ru\r\n"); // no bad.txt
    const auto log = dir / "stderr.txt";
    Launch launch;
    launch.env = {{"LOCPATH", locales.string()}, {"LC_ALL", "ru_RU.CP1251"}, {"NO_AT_BRIDGE", ""}};
    launch.own_dbus_session = true;
    launch.stderr_file = log;
    Program program(dir.path(), launch);
    const auto main_window = SettledMainWindow(display);
    ASSERT_TRUE(main_window);
    const auto box = SaveIntoAnErrorBox(display);
    ASSERT_TRUE(box) << "no error box";
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(program.wait(0ms)) << "the program died: " << quillet::testing::read_bytes(log);
    const std::string errors = quillet::testing::read_bytes(log);
    EXPECT_EQ(errors.find("Invalid UTF-8"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("valid_utf8"), std::string::npos) << errors;
    display.close(*box);
    std::this_thread::sleep_for(300ms);
    ExpectClosingEndsAtOnce(display, *main_window, program);
}

// What a launcher or a file manager may pass changes nothing: the window
// opens and a run works as always.
TEST(Process, WordsOnTheCommandLineAreIgnored) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    HttpServer server;
    TempDir dir;
    dir.write("good.txt", server.url("/visited?d=site.ru") + "\r\n");
    dir.write("some file.txt", "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{(dir / "some file.txt").string()},
          std::vector<std::string>{"unknown", "--frobnicate"}}) {
        SCOPED_TRACE(args.front());
        const auto log = dir / "stderr.txt";
        Launch launch;
        launch.args = args;
        launch.stderr_file = log;
        const std::size_t before = server.requests("/visited").size();
        Program program(dir.path(), launch);
        const auto main_window = SettledMainWindow(display);
        ASSERT_TRUE(main_window);
        PressStart(display);
        EXPECT_TRUE(AwaitRequests(server, "/visited", before + 1));
        EXPECT_NE(quillet::testing::read_bytes(log).find("quillet: ignoring"), std::string::npos);
        ExpectClosingEndsAtOnce(display, *main_window, program);
        // The run's finishing box may be open: closing ends the process all
        // the same.
    }
}

// --help and --version answer on standard output and open no window.
TEST(Process, HelpAndVersion) {
    TempDir dir;
    for (const auto& [word, expected] :
         {std::pair<std::string, std::string>{"--version", "Quillet 1.4\n"},
          {"--help", "Usage: quillet\n"}}) {
        SCOPED_TRACE(word);
        const std::string command =
            "cd '" + dir.path().string() + "' && '" + QUILLET_BINARY + "' " + word;
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(out.substr(0, expected.size()), expected);
        if (word == "--help") {
            EXPECT_NE(out.find("good.txt"), std::string::npos);
            EXPECT_NE(out.find("result/"), std::string::npos);
        }
        XDisplay display;
        EXPECT_FALSE(display.find(kCaption)) << "a window opened";
    }
}

TEST(Process, KeyboardShortcuts) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    HttpServer server;
    TempDir dir;
    dir.write("good.txt", server.url("/first?d=site.ru") + "\r\n" + server.url("/second") + "\r\n");
    Program program(dir.path());
    const auto main_window = SettledMainWindow(display);
    ASSERT_TRUE(main_window);

    // Alt+М opens the multi-domain window; Escape closes it.
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Cyrillic_em, {XK_Alt_L});
    const auto form2 = display.wait_for("Множественный прогон", 10s);
    ASSERT_TRUE(form2) << "Alt+М did not open the multi-domain window";
    display.point_at(800, 500); // over it: it stands in the screen's middle
    display.key(XK_Escape);
    const auto until = Clock::now() + 5s;
    while (display.find("Множественный прогон") && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(display.find("Множественный прогон")) << "Escape did not close it";

    // The domain field has the focus at start: Enter starts the run.
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Return);
    EXPECT_TRUE(AwaitRequests(server, "/first", 1)) << "Enter did not start the run";

    // Ctrl+Q ends the program as its close box does.
    const auto pressed_at = Clock::now();
    display.key(XK_q, {XK_Control_L});
    const auto status = program.wait(5s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(Clock::now() - pressed_at, 1s);
    EXPECT_TRUE(server.requests("/second").empty());
}

} // namespace

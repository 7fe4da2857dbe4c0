// What the process tests share: the X display seen from outside (windows
// found by name, keys pressed as a user would), the program started as a
// process, and the steps a user takes in it.
#pragma once

#include "support/http_server.h"
#include "support/temp_dir.h"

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

namespace quillet::testing {

using namespace std::chrono_literals;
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

    // Some top-level window is on screen (there is no window manager). GDK
    // maps a 1x1 helper of its own off the screen's edge, which nobody sees.
    bool any_window_mapped() const {
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count))
            return false;
        std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.x + attributes.width > 0 &&
                attributes.y + attributes.height > 0)
                return true;
        }
        return false;
    }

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

    // Until `window` is viewable and covers the screen's point (x, y).
    bool wait_until_covers(Window window, int x, int y, std::chrono::milliseconds timeout) const {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            XWindowAttributes a{};
            Window child = 0;
            int left = 0, top = 0;
            if (XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable &&
                XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &left,
                                      &top, &child) &&
                x >= left && x < left + a.width && y >= top && y < top + a.height)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Until no window named `name` is on screen.
    bool wait_until_gone(const std::string& name, std::chrono::milliseconds timeout) const {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (!find(name))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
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
    std::filesystem::path stdout_file;
    std::filesystem::path executable = QUILLET_BINARY; // a copy elsewhere, for one
};

class Program {
public:
    explicit Program(const std::filesystem::path& work_dir, const Launch& launch = {}) {
        std::vector<std::string> argv;
        if (launch.own_dbus_session)
            argv = {"dbus-run-session", "--"};
        argv.push_back(launch.executable.string());
        argv.insert(argv.end(), launch.args.begin(), launch.args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlive the test, even one that dies; a group of its own,
            // so that whatever it starts goes with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid(0, 0);
            for (const auto& [name, value] : launch.env)
                value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
            if (!launch.stdout_file.empty()) {
                const int fd =
                    ::open(launch.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(fd, 1);
            }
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
    ~Program() { kill(); }

    // To the program and what it started, as a terminal's Ctrl+C does.
    void signal(int number) const {
        if (pid_ > 0)
            ::kill(-pid_, number);
    }

    // As the machine going down would: no chance to finish anything.
    void kill() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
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

// A copy of the program in a folder of its own, so that its result/ is the
// test's.
inline std::filesystem::path CopyOfTheProgram(const TempDir& dir) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(QUILLET_BINARY).parent_path();
    const fs::path copy = dir.path() / "prog";
    fs::create_directories(copy / "result");
    fs::copy_file(QUILLET_BINARY, copy / "quillet");
    fs::copy(built / "launcher", copy / "launcher", fs::copy_options::recursive);
    return copy;
}

// A copy of the program beside good.txt and domains.txt of these bytes: a
// run from the command line, in `dir`.
inline std::filesystem::path CopyOfTheProgram(const TempDir& dir, const std::string& good,
                                              const std::string& domains) {
    dir.write("good.txt", good);
    dir.write("domains.txt", domains);
    return CopyOfTheProgram(dir);
}

// That copy started from the command line with `args`; what it prints goes
// into out.txt and err.txt beside its folder.
inline Launch FromTheCommandLine(const std::filesystem::path& prog, std::vector<std::string> args) {
    Launch launch;
    launch.executable = prog / "quillet";
    launch.args = std::move(args);
    launch.stdout_file = prog / ".." / "out.txt";
    launch.stderr_file = prog / ".." / "err.txt";
    return launch;
}

// The three link lists of `domain` in `result_dir` are what a UTF-8 run
// writes for services /s0 … /s(count-1), service i on host i of `server`.
inline void ExpectLinkLists(const std::filesystem::path& result_dir, const HttpServer& server,
                            const std::string& domain, int count) {
    std::string original = "\xEF\xBB\xBF", bb = original, url = original;
    for (int i = 0; i < count; ++i) {
        const std::string a = server.url("/s" + std::to_string(i) + "?d=" + domain, i);
        original += a + "\r\n";
        bb += "[url=" + a + "]" + a + "[/url],\r\n";
        url += "<a href=\"" + a + "\">" + a + "</a>,\r\n";
    }
    EXPECT_EQ(read_bytes(result_dir / ("original-" + domain + ".txt")), original) << domain;
    EXPECT_EQ(read_bytes(result_dir / ("BB-" + domain + ".txt")), bb) << domain;
    EXPECT_EQ(read_bytes(result_dir / ("url-" + domain + ".txt")), url) << domain;
}

inline const std::string kCaption = "Quillet 1.4 by quillet.example";
inline const std::string kBoxCaption = "quillet";

// A point inside the main window, which stands at the screen's corner (no
// window manager), over its browser.
constexpr int kInsideX = 700, kInsideY = 400;

// The buttons' mnemonics: Alt with the underlined letter.
inline void PressStart(const XDisplay& display) {
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Cyrillic_ze, {XK_Alt_L}); // "Запустить"
}

inline void PressSave(const XDisplay& display) {
    display.point_at(kInsideX, kInsideY);
    display.key(XK_Cyrillic_es, {XK_Alt_L}); // "Сохранить"
}

// The main window of a program just started, once it is on screen at its
// size: the point the tests press keys over is inside it.
inline std::optional<Window> SettledMainWindow(const XDisplay& display) {
    const auto window = display.wait_for(kCaption, 30s);
    if (window && !display.wait_until_covers(*window, kInsideX, kInsideY, 30s))
        return std::nullopt;
    return window;
}

// "Сохранить", where it must fail: the error box, or nothing within 10 s.
inline std::optional<Window> SaveIntoAnErrorBox(const XDisplay& display) {
    PressSave(display);
    return display.wait_for(kBoxCaption, 10s);
}

// Until the server has had `count` requests for `prefix`, 10 s at most.
inline bool AwaitRequests(const HttpServer& server, const std::string& prefix, std::size_t count) {
    const auto until = Clock::now() + 10s;
    while (server.requests(prefix).size() < count && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    return server.requests(prefix).size() >= count;
}

// Closing the main window ends the process with exit code 0, the run with
// it (whoever calls this checks that nothing more was asked for).
inline void ExpectClosingEndsAtOnce(const XDisplay& display, Window main_window, Program& program) {
    display.close(main_window);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
}

} // namespace quillet::testing

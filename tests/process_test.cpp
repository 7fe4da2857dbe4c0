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

    void click(int x, int y) const {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XFlush(display_);
    }

private:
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
            char* window_name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable &&
                XFetchName(display_, children[i], &window_name) && window_name) {
                const bool match = name == window_name;
                XFree(window_name);
                if (match)
                    return children[i];
            }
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

// The middle of two buttons, the main window at the screen's corner (no
// window manager) in its default size.
constexpr int kStartX = 285, kStartY = 23; // "Запустить"
constexpr int kSaveX = 392, kSaveY = 100;  // "Сохранить"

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
    const auto main_window = display.wait_for(kCaption, 30s);
    ASSERT_TRUE(main_window);
    std::this_thread::sleep_for(1s);
    display.click(kStartX, kStartY);
    const auto until = Clock::now() + 10s;
    while (server.requests("/slow").empty() && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(server.requests("/slow").size(), 1u) << "the run did not start";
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
    const auto main_window = display.wait_for(kCaption, 30s);
    ASSERT_TRUE(main_window);
    std::this_thread::sleep_for(1s);
    display.click(kSaveX, kSaveY);
    const auto box = display.wait_for(kBoxCaption, 10s);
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
    const auto main_window = display.wait_for(kCaption, 30s);
    ASSERT_TRUE(main_window);
    std::this_thread::sleep_for(1s);
    display.click(kSaveX, kSaveY);
    const auto box = display.wait_for(kBoxCaption, 10s);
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

} // namespace

// The program as a process on the X display: started, looked at and closed
// from outside, as a user's desktop would.
#include "http_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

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

class Program {
public:
    explicit Program(const std::filesystem::path& work_dir) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlive the test, even one that dies.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::chdir(work_dir.c_str()) == 0)
                ::execl(QUILLET_BINARY, QUILLET_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0);
    }
    ~Program() {
        if (pid_ > 0) {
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
    const auto box = display.wait_for("quillet", 30s);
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
    display.click(276 + 55, 8 + 15); // "Запустить", in the window at the screen's corner
    const auto until = Clock::now() + 10s;
    while (server.requests("/slow").empty() && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(server.requests("/slow").size(), 1u) << "the run did not start";
    ExpectClosingEndsAtOnce(display, *main_window, program);
    EXPECT_TRUE(server.requests("/next").empty());
}

} // namespace

// GoogleTest's main for the tests that need GTK: a display is required (the
// test command runs them inside Xvfb).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The tests never touch the home folder of whoever runs them: a fresh one,
// with its own download folder, is set before GLib first looks it up.
std::filesystem::path private_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-home-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "Downloads");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    std::filesystem::create_directories(home / ".run");
    std::filesystem::permissions(home / ".run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (home / ".run").c_str(), 1);
    return home;
}

// While it lasts, standard output and error go nowhere: what starts then
// (the session bus, and every service it later starts, the accessibility
// bus among them) never holds the test's own output open. One that is
// still starting as the bus goes down can linger, and the test command
// would wait on it until its time-out.
class QuietOutput {
public:
    QuietOutput()
        : out_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)),
          err_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(none, STDOUT_FILENO);
        ::dup2(none, STDERR_FILENO);
        ::close(none);
    }
    ~QuietOutput() {
        ::dup2(out_, STDOUT_FILENO);
        ::dup2(err_, STDERR_FILENO);
        ::close(out_);
        ::close(err_);
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int out_, err_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // the build lists the tests without a display
    if (!std::getenv("DISPLAY")) {
        std::fputs("These tests need an X display; run them under xvfb-run.\n", stderr);
        return 1;
    }
    const std::filesystem::path home = private_home();
    // A session bus of this process's own, as a desktop session has: the
    // browser engine starts the accessibility bus on it, and both end with
    // the tests instead of outliving the home folder they were given.
    const std::string display = std::getenv("DISPLAY");
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_add_service_dir(bus, "/usr/share/dbus-1/services");
    {
        const QuietOutput quiet;
        g_test_dbus_up(bus); // unsets DISPLAY, against D-Bus's X11 autolaunch
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    std::setlocale(LC_ALL, "");
    int result = 0;
    {
        Gtk::Main kit(argc, argv);
        result = RUN_ALL_TESTS();
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}

// The program as a process on the X display: started, looked at and closed
// from outside, as a user's desktop would.
#include "support/process_support.h"

#include <gtest/gtest.h>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;

TEST(Process, MissingListIsReportedThenTheWindowOpensAndClosesWithExitCodeZero) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    TempDir dir;
    Program program(dir.path());
    const auto box = display.wait_for(kBoxCaption, 30s);
    ASSERT_TRUE(box) << "no error box";
    display.close(*box);
    const auto main_window = SettledMainWindow(display);
    ASSERT_TRUE(main_window) << "no main window";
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
    ASSERT_TRUE(display.wait_until_gone(kBoxCaption, 10s));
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
    // Closed, the box is gone: the program handled what came after showing
    // its text, and lives on.
    display.close(*box);
    ASSERT_TRUE(display.wait_until_gone(kBoxCaption, 10s))
        << "the box stayed: " << quillet::testing::read_bytes(log);
    ASSERT_FALSE(program.wait(0ms)) << "the program died: " << quillet::testing::read_bytes(log);
    const std::string errors = quillet::testing::read_bytes(log);
    EXPECT_EQ(errors.find("Invalid UTF-8"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("valid_utf8"), std::string::npos) << errors;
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
    display.key(XK_q, {XK_Control_L});
    const auto status = program.wait(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(server.requests("/second").empty());
}

} // namespace

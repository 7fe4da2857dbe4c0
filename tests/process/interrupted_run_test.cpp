// A multi-site run killed midway and continued at the next start: the
// program as a process, driven from the keyboard, against a loopback server.
#include "support/killed_run.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void Type(const XDisplay& display, const std::string& text) {
    for (const char c : text) {
        if (c == '\n')
            display.key(XK_Return);
        else if (c == '.')
            display.key(XK_period);
        else
            display.key(XStringToKeysym(std::string(1, c).c_str()));
    }
}

// The service paths asked for, as "/s3?d=b.com".
std::multiset<std::string> Asked(const HttpServer& server) {
    std::multiset<std::string> asked;
    for (const auto& r : server.requests("/s"))
        asked.insert(r.target);
    return asked;
}

class InterruptedRun : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(InterruptedRun, KilledThenContinuedEndsAsAWholeRunWould) {
    XDisplay display;
    ASSERT_NE(display.get(), nullptr);
    HttpServer server(kServices);
    std::mt19937 random(std::random_device{}());
    std::string good;
    for (int i = 0; i < kServices; ++i) {
        const std::string path = "/s" + std::to_string(i);
        server.add(path, {"<!DOCTYPE html>service", 500 + 150 * i});
        good += server.url(path + "?d=site.ru", i) + "\r\n";
    }
    TempDir dir;
    dir.write("good.txt", good);
    const fs::path prog = CopyOfTheProgram(dir);
    Launch launch;
    launch.executable = prog / "quillet";
    const auto [low, high] = GetParam();
    const std::size_t kill_after = std::uniform_int_distribution<std::size_t>(
        static_cast<std::size_t>(low), static_cast<std::size_t>(high))(random);
    SCOPED_TRACE("killed after " + std::to_string(kill_after) + " requests");

    JournalCopy journal;
    {
        Program program(dir.path(), launch);
        ASSERT_TRUE(SettledMainWindow(display));
        // A pause of 1 s: from the domain field, past "Запустить", to the pause.
        display.point_at(kInsideX, kInsideY);
        display.key(XK_Tab);
        display.key(XK_Tab);
        Type(display, "1");
        display.key(XK_Cyrillic_em, {XK_Alt_L}); // "Много сайтов"
        ASSERT_TRUE(display.wait_for("Множественный прогон", 10s));
        display.point_at(800, 500);
        Type(display, "a.com\nb.com\nc.com");
        display.key(XK_Cyrillic_pe, {XK_Alt_L}); // "Параллельно"
        Type(display, "2");
        display.key(XK_Cyrillic_ze, {XK_Alt_L}); // "Запуск"
        const auto until = Clock::now() + 60s;
        while (server.requests("/s").size() < kill_after && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_GE(server.requests("/s").size(), kill_after) << "the run did not go on";
        program.kill();
        journal = JournalCopy::Of(prog / "result" / "run-journal.sqlite");
    }
    const auto before = Asked(server);
    const auto done = DoneIn(journal);

    {
        Program program(dir.path(), launch);
        ASSERT_TRUE(SettledMainWindow(display));
        display.point_at(kInsideX, kInsideY);
        display.key(XK_Cyrillic_em, {XK_Alt_L});
        ASSERT_TRUE(display.wait_for("Множественный прогон", 10s));
        display.point_at(800, 500);
        display.key(XK_Cyrillic_er, {XK_Alt_L}); // "Продолжить"
        // The run has ended when its journal is gone and its lists are there.
        const auto until = Clock::now() + 90s;
        while ((fs::exists(prog / "result" / "run-journal.sqlite") ||
                !fs::exists(prog / "result" / "url-c.com.txt")) &&
               Clock::now() < until)
            std::this_thread::sleep_for(100ms);
        ASSERT_FALSE(fs::exists(prog / "result" / "run-journal.sqlite")) << "the run did not end";
    }

    // Every pair asked for; none that was done before the kill asked again.
    std::multiset<std::string> after = Asked(server);
    for (const auto& target : before)
        after.erase(after.find(target));
    for (const auto& target : after)
        EXPECT_FALSE(done.count(target)) << target << " was done before the kill";
    const auto asked = Asked(server);
    const std::set<std::string> all(asked.begin(), asked.end());
    EXPECT_EQ(all.size(), kDomains.size() * kServices);

    // The lists as an uninterrupted run writes them, every report row there.
    for (const auto& domain : kDomains) {
        ExpectLinkLists(prog / "result", server, domain, kServices);
        const std::string report = read_bytes(prog / "result" / ("visits-" + domain + ".csv"));
        for (int i = 0; i < kServices; ++i)
            EXPECT_NE(report.find("/s" + std::to_string(i) + "?d=" + domain + ",loaded,200,"),
                      std::string::npos)
                << report;
    }
}

// Early, while the first domain is on; and late, in the last one.
INSTANTIATE_TEST_SUITE_P(AtRandomMoments, InterruptedRun,
                         ::testing::Values(std::pair{2, 7}, std::pair{12, 20}));

TEST_F(KilledRun, FiveKillsInARowWithATornJournalEndAsAWholeRunWould) {
    ASSERT_NO_FATAL_FAILURE(Whole());
    std::mt19937 random(std::random_device{}());
    TempDir dir;
    const fs::path prog = Folder(dir);
    const fs::path journal = prog / "result" / "run-journal.sqlite";
    std::multiset<std::string> done;
    for (int start = 0; start < 6; ++start) {
        const std::size_t from = server.requests("/s").size();
        Program program(dir.path(), Cli(prog, start > 0));
        if (start == 5) {
            ASSERT_EQ(Finish(program), 0) << read_bytes(dir / "err.txt");
            ExpectNothingAskedAgain(done, from);
            break;
        }
        // Killed after a few of its requests, its last commit torn.
        const std::size_t requests = std::uniform_int_distribution<std::size_t>(1, 4)(random);
        ASSERT_TRUE(AwaitRequests(server, "/s", from + requests)) << read_bytes(dir / "err.txt");
        program.kill();
        const JournalCopy left = JournalCopy::Of(journal);
        ASSERT_FALSE(left.empty()) << "the run ended before its kill";
        const std::size_t torn = std::uniform_int_distribution<std::size_t>(1, 4000)(random);
        SCOPED_TRACE("start " + std::to_string(start + 1) + ": killed after " +
                     std::to_string(requests) + " requests, " + std::to_string(torn) +
                     " bytes of its log torn");
        left.TornBy(torn).WriteTo(journal);
        ExpectNothingAskedAgain(done, from);
        done = DoneIn(left.TornBy(torn));
    }
    EXPECT_FALSE(fs::exists(journal)) << "the run did not end";
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
}

TEST_F(KilledRun, AFullDiskStopsTheRunWhichFinishesOnceThereIsRoomAndLosesNothing) {
    TempDir dir;
    const fs::path prog = Folder(dir);
    SmallDisk disk(prog / "result");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system can be mounted here (not root)";
    ASSERT_NO_FATAL_FAILURE(Whole());
    const fs::path journal = prog / "result" / "run-journal.sqlite";

    std::size_t from = server.requests("/s").size();
    {
        Program program(dir.path(), Cli(prog, false));
        EXPECT_EQ(Finish(program), 1);
    }
    // Told with the folder and the reason; the journal kept what it had.
    const std::string told = read_bytes(dir / "err.txt");
    EXPECT_NE(told.find((prog / "result").string()), std::string::npos) << told;
    EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
    ASSERT_TRUE(fs::exists(journal));
    const auto stopped_asked = AskedSince(from);
    EXPECT_LT(stopped_asked.size(), whole_asked.size()) << "the run did not stop";
    auto done = DoneIn(JournalCopy::Of(journal));
    EXPECT_GT(done.size(), 0u);

    // Room again: continued, killed once more, continued to the end.
    ASSERT_TRUE(disk.Grow());
    from = server.requests("/s").size();
    {
        Program program(dir.path(), Cli(prog, true));
        ASSERT_TRUE(AwaitRequests(server, "/s", from + 2)) << read_bytes(dir / "err.txt");
        program.kill();
    }
    ExpectNothingAskedAgain(done, from);
    done = DoneIn(JournalCopy::Of(journal));
    from = server.requests("/s").size();
    {
        Program program(dir.path(), Cli(prog, true));
        ASSERT_EQ(Finish(program), 0) << read_bytes(dir / "err.txt");
    }
    ExpectNothingAskedAgain(done, from);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
}

} // namespace

// A multi-site run killed midway and continued at the next start: the
// program as a process, driven from the keyboard, against a loopback server.
#include "process_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kServices = 8;
const std::vector<std::string> kDomains = {"a.com", "b.com", "c.com"};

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

// The pairs a journal holds as done, as the server saw their requests.
std::set<std::string> DoneIn(const std::string& journal) {
    std::set<std::string> done;
    for (std::size_t at = 0, end; (end = journal.find('\n', at)) != journal.npos; at = end + 1) {
        const std::string line = journal.substr(at, end - at);
        if (line.rfind("visit,", 0) != 0)
            continue;
        // The address is the field before the hash: "http://host:port/sN?d=x.com".
        const std::size_t hash = line.rfind(',');
        const std::size_t address = line.rfind(',', hash - 1) + 1;
        const std::string url = line.substr(address, hash - address);
        done.insert(url.substr(url.find("/s", url.find("//") + 2)));
    }
    return done;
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

    std::string journal;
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
        journal = read_bytes(prog / "result" / "run-journal.txt");
    }
    const auto before = Asked(server);
    const auto done = DoneIn(journal);
    ASSERT_NE(journal.find("\nlanes,2\n"), std::string::npos) << journal;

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
        while ((fs::exists(prog / "result" / "run-journal.txt") ||
                !fs::exists(prog / "result" / "url-c.com.txt")) &&
               Clock::now() < until)
            std::this_thread::sleep_for(100ms);
        ASSERT_FALSE(fs::exists(prog / "result" / "run-journal.txt")) << "the run did not end";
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

} // namespace

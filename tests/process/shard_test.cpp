// One run split into shards, each a process of its own as the machines of a
// cluster run them, then merged: result/ as one process running the whole
// run leaves it, and no web host asked by two shards.
#include "support/journal_files.h"
#include "support/process_support.h"
#include "support/result_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

namespace {

using namespace quillet::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kShards = 3;

// Services on hosts 127.0.0.1 … 4 (two of them on the first, one always
// busy, for second tries), and one whose host is the domain: the domains
// are hosts 127.0.0.5 … 7, so that its pairs are placed one by one.
class Shards : public ::testing::Test {
protected:
    Shards() : server(7) {
        for (int i = 0; i < 5; ++i)
            server.add("/s" + std::to_string(i), {"<!DOCTYPE html>service", 40 + 30 * i});
        server.add("/s2", {"<!DOCTYPE html>busy", 40, "text/html; charset=utf-8", "", 503});
        server.add("/own", {"<!DOCTYPE html>own host", 50});
        good = server.url("/s0?d=site.ru", 0) + "\r\n" + server.url("/s1?d=site.ru", 0) + "\r\n" +
               server.url("/s2?d=site.ru", 1) + "\r\n" + server.url("/s3?d=site.ru", 2) + "\r\n" +
               "http://site.ru:" + std::to_string(server.port()) + "/own\r\n" +
               server.url("/s4?d=site.ru", 3) + "\r\n";
        domains = "127.0.0.5\n127.0.0.6\n127.0.0.7\n";
    }

    fs::path Folder(const TempDir& dir) const { return CopyOfTheProgram(dir, good, domains); }
    static std::vector<std::string> Shard(int i, bool go_on = false) {
        const std::string shard = std::to_string(i) + "/" + std::to_string(kShards);
        if (go_on)
            return {"--continue", "--shard", shard};
        return {"--domains", "domains.txt", "--lanes", "2", "--pause", "0", "--shard", shard};
    }
    // The exit status of a run to its end.
    static int Run(const TempDir& dir, const fs::path& prog, std::vector<std::string> args,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
        Launch launch = FromTheCommandLine(prog, std::move(args));
        launch.env = std::move(env);
        Program program(dir.path(), launch);
        const auto status = program.wait(90s);
        EXPECT_TRUE(status) << "still running";
        return status.value_or(-1);
    }
    // The merge needs no display.
    static int Merge(const TempDir& dir, const fs::path& prog) {
        return Run(dir, prog, {"--merge", std::to_string(kShards)},
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    }
    static std::string Said(const TempDir& dir) { return read_bytes(dir / "err.txt"); }

    // The whole run in one process: its files, and what it asked.
    void Whole() {
        TempDir dir;
        const fs::path prog = Folder(dir);
        const std::size_t before = server.requests().size();
        ASSERT_EQ(Run(dir, prog, {"--domains", "domains.txt", "--lanes", "2", "--pause", "0"}), 0)
            << Said(dir);
        expected = ResultFiles(prog / "result");
        whole_asked = AskedSince(before);
    }
    std::multiset<std::string> AskedSince(std::size_t from) const {
        std::multiset<std::string> asked;
        const auto all = server.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            asked.insert(std::to_string(all[i].host) + all[i].target);
        return asked;
    }
    // Each host the shards asked was asked by one of them only.
    void ExpectEveryHostAskedByOneShard(std::size_t from) const {
        std::map<int, std::set<int>> askers;
        const auto all = server.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            askers[all[i].host].insert(all[i].asker);
        EXPECT_EQ(askers.size(), 7u) << "not every host was asked";
        for (const auto& [host, who] : askers)
            EXPECT_EQ(who.size(), 1u)
                << "127.0.0." << host + 1 << " was asked by " << who.size() << " shards";
    }

    HttpServer server;
    std::string good, domains;
    std::map<std::string, std::string> expected;
    std::multiset<std::string> whole_asked;
};

TEST_F(Shards, ThreeShardsMergedAreTheWholeRunAndNoHostIsAskedByTwo) {
    ASSERT_NO_FATAL_FAILURE(Whole());
    TempDir dir;
    const fs::path prog = Folder(dir);
    const std::size_t from = server.requests().size();
    std::set<std::size_t> made;
    for (int i = 0; i < kShards; ++i) {
        server.set_asker(i);
        const std::size_t before = server.requests().size();
        ASSERT_EQ(Run(dir, prog, Shard(i)), 0) << Said(dir);
        made.insert(server.requests().size() - before);
        const fs::path folder = prog / "result" / ("shard-" + std::to_string(i) + "-of-3");
        EXPECT_TRUE(fs::exists(folder / "shard.sqlite"));
        EXPECT_FALSE(fs::exists(folder / "run-journal.sqlite"));
        EXPECT_TRUE(fs::exists(folder / "services.csv"));
        EXPECT_FALSE(fs::exists(folder / "BB-127.0.0.5.txt")) << "a shard wrote link lists";
    }
    ExpectEveryHostAskedByOneShard(from);
    // Every pair once, as the whole run asked them, and the shards balanced.
    EXPECT_EQ(AskedSince(from), whole_asked);
    EXPECT_LE(*made.rbegin() - *made.begin(), 3u) << "first tries of 6, 6 and 6, and the retries";

    ASSERT_EQ(Merge(dir, prog), 0) << Said(dir);
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
    // Merged again, it is the same.
    ASSERT_EQ(Merge(dir, prog), 0) << Said(dir);
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
}

TEST_F(Shards, AShardKilledMidwayAndContinuedLeavesTheMergeUnchanged) {
    ASSERT_NO_FATAL_FAILURE(Whole());
    TempDir dir;
    const fs::path prog = Folder(dir);
    const std::size_t from = server.requests().size();
    server.set_asker(0);
    ASSERT_EQ(Run(dir, prog, Shard(0)), 0) << Said(dir);
    // Cancelled as a job scheduler cancels a job: SIGTERM, then SIGKILL.
    server.set_asker(1);
    {
        Program program(dir.path(), FromTheCommandLine(prog, Shard(1)));
        ASSERT_TRUE(AwaitRequests(server, "/", server.requests().size() + 3)) << Said(dir);
        program.signal(SIGTERM);
        const auto status = program.wait(30s);
        EXPECT_EQ(status, 143) << Said(dir);
    }
    const fs::path journal = prog / "result" / "shard-1-of-3" / "run-journal.sqlite";
    ASSERT_TRUE(fs::exists(journal)) << "a stopped shard left no journal to go on with";
    const auto done = static_cast<std::size_t>(
        QueryNumber(journal, "SELECT count(*) FROM visits WHERE outcome != 'stopped'"));

    // Not merged while a shard is unfinished or missing; nothing written.
    EXPECT_EQ(Merge(dir, prog), 2);
    EXPECT_NE(Said(dir).find("shard-1-of-3 is unfinished"), std::string::npos) << Said(dir);
    EXPECT_FALSE(fs::exists(prog / "result" / "services.csv"));
    // A run of its own is refused while the shard's journal waits.
    EXPECT_EQ(Run(dir, prog, Shard(1)), 2);
    EXPECT_NE(Said(dir).find("--continue --shard 1/3"), std::string::npos) << Said(dir);
    const std::size_t resumed = server.requests().size();
    ASSERT_EQ(Run(dir, prog, Shard(1, true)), 0) << Said(dir);
    EXPECT_EQ(server.requests().size() - resumed + done, 6u + 3u) << "asked again what was done";
    // Its visits are in its own history once, whatever went before.
    EXPECT_NE(read_bytes(prog / "result" / "shard-1-of-3" / "services.csv")
                  .find("/s2?d=site.ru,6,6,0,0,"),
              std::string::npos)
        << read_bytes(prog / "result" / "shard-1-of-3" / "services.csv");
    EXPECT_EQ(Merge(dir, prog), 2);
    EXPECT_NE(Said(dir).find("shard-2-of-3 is missing"), std::string::npos) << Said(dir);

    server.set_asker(2);
    ASSERT_EQ(Run(dir, prog, Shard(2)), 0) << Said(dir);
    ExpectEveryHostAskedByOneShard(from);
    ASSERT_EQ(Merge(dir, prog), 0) << Said(dir);
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
}

// A shard run on other inputs than the others is refused by name, and so
// is a good.txt changed since the shards ran.
TEST_F(Shards, AMergeOfShardsRunOnOtherInputsIsRefused) {
    TempDir dir;
    const fs::path prog = Folder(dir);
    for (int i = 0; i < kShards; ++i)
        ASSERT_EQ(Run(dir, prog, Shard(i)), 0) << Said(dir);
    const struct {
        const char* name;
        std::string file, bytes;
        int shard; // run again with the changed file; -1: none
        const char* says;
    } cases[] = {
        {"other domains", "domains.txt", "127.0.0.5\n127.0.0.7\n", 2,
         "shard-2-of-3 was run on other inputs"},
        {"another list", "good.txt", good + "http://127.0.0.1/new?site.ru\r\n", 1,
         "shard-1-of-3 was run on other inputs"},
        {"good.txt changed since", "good.txt", good + "\r\n", -1, "good.txt is not the list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_bytes(dir / c.file);
        dir.write(c.file, c.bytes);
        if (c.shard >= 0) {
            ASSERT_EQ(Run(dir, prog, Shard(c.shard)), 0) << Said(dir);
            dir.write(c.file, before);
        }
        EXPECT_EQ(Merge(dir, prog), 2);
        EXPECT_NE(Said(dir).find(c.says), std::string::npos) << Said(dir);
        EXPECT_FALSE(fs::exists(prog / "result" / "services.csv")) << "written all the same";
        dir.write(c.file, before);
        if (c.shard >= 0) {
            ASSERT_EQ(Run(dir, prog, Shard(c.shard)), 0) << Said(dir);
        }
    }
    EXPECT_EQ(Merge(dir, prog), 0) << Said(dir);
}

} // namespace

// The multi-site run from the command line, killed and continued: a copy of
// the program in a folder of its own against a loopback server, what its
// journal holds as done, and its result/ on a disk as small as a test likes.
#pragma once

#include "support/journal_files.h"
#include "support/process_support.h"
#include "support/result_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillet::testing {

using namespace std::chrono_literals;

inline constexpr int kServices = 8;
inline const std::vector<std::string> kDomains = {"a.com", "b.com", "c.com"};

// The path and query of an address: "/s3?d=b.com".
inline std::string Target(const std::string& url) {
    return url.substr(url.find("/s", url.find("//") + 2));
}

// The pairs a journal holds as done (in its rows before `before`), as the
// server saw their requests. Read from a copy: opening the journal itself
// would mend a torn log before the program finds it.
inline std::multiset<std::string> DoneIn(const JournalCopy& journal,
                                         std::int64_t before = INT64_MAX) {
    TempDir copy;
    journal.WriteTo(copy / "journal.sqlite");
    std::multiset<std::string> done;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((copy / "journal.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT address FROM visits "
                               "WHERE outcome NOT IN ('stopped', 'replaced') AND id < ?",
                               -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 1, before) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                done.insert(Target(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return done;
}

// The run from the command line, in a program folder of its own, against
// services /s0 … /s7 on hosts of their own, one of which always answers 503
// (a second try for each domain).
class KilledRun : public ::testing::Test {
protected:
    KilledRun() : server(kServices) {
        for (int i = 0; i < kServices; ++i)
            server.add("/s" + std::to_string(i), {"<!DOCTYPE html>service", 60 + 40 * i});
        server.add("/s3", {"<!DOCTYPE html>busy", 60, "text/html; charset=utf-8", "", 503});
        for (int i = 0; i < kServices; ++i)
            good += server.url("/s" + std::to_string(i) + "?d=site.ru", i) + "\r\n";
        for (const auto& domain : kDomains)
            domains += domain + "\n";
    }

    // A folder with the program, good.txt and the domains.
    std::filesystem::path Folder(const TempDir& dir) const {
        return CopyOfTheProgram(dir, good, domains);
    }
    static Launch Cli(const std::filesystem::path& prog, bool go_on) {
        if (go_on)
            return FromTheCommandLine(prog, {"--continue"});
        return FromTheCommandLine(prog,
                                  {"--domains", "domains.txt", "--lanes", "2", "--pause", "0"});
    }
    static int Finish(Program& program) {
        const auto status = program.wait(90s);
        EXPECT_TRUE(status) << "still running";
        return status.value_or(-1);
    }
    // The whole run, uninterrupted: its files, and what it asked.
    void Whole() {
        TempDir dir;
        const std::filesystem::path prog = Folder(dir);
        const std::size_t before = server.requests("/s").size();
        Program program(dir.path(), Cli(prog, false));
        ASSERT_EQ(Finish(program), 0) << read_bytes(dir / "err.txt");
        expected = ResultFiles(prog / "result");
        const auto all = server.requests("/s");
        for (std::size_t i = before; i < all.size(); ++i)
            whole_asked.insert(all[i].target);
    }
    // Asked since the server's `from`th request.
    std::multiset<std::string> AskedSince(std::size_t from) const {
        std::multiset<std::string> asked;
        const auto all = server.requests("/s");
        for (std::size_t i = from; i < all.size(); ++i)
            asked.insert(all[i].target);
        return asked;
    }
    // Nothing the journal held as done when a start began is asked again.
    void ExpectNothingAskedAgain(const std::multiset<std::string>& done, std::size_t from) const {
        for (const auto& target : AskedSince(from))
            EXPECT_LT(done.count(target), whole_asked.count(target)) << "asked again: " << target;
    }

    HttpServer server;
    std::string good, domains;
    std::map<std::string, std::string> expected;
    std::multiset<std::string> whole_asked;
};

// The program's result/ on a file system of its own, as small as a test
// likes: a full disk. Mounting needs root, as the tests have in CI.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
        mounted_ = ::geteuid() == 0 && Mount("size=96k");
    }
    ~SmallDisk() {
        if (mounted_)
            std::system(("umount '" + at_.string() + "'").c_str());
    }
    bool mounted() const { return mounted_; }
    bool Grow() { return Mount("remount,size=8m"); }

private:
    bool Mount(const std::string& options) {
        return std::system(
                   ("mount -t tmpfs -o " + options + " tmpfs '" + at_.string() + "' 2>/dev/null")
                       .c_str()) == 0;
    }
    std::filesystem::path at_;
    bool mounted_ = false;
};

} // namespace quillet::testing

// A run from the command line whose journal a kill leaves damaged, and one
// whose disk is too full for even the journal's head.
#include "support/journal_pages.h"
#include "support/killed_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using namespace quillet::testing;
namespace fs = std::filesystem;

// The row `id` of a journal's visits damaged in its page, as the one byte of
// a failing disk: its address's serial type says the address is longer
// than the record is.
JournalCopy DamagedAt(const JournalCopy& journal, std::int64_t id) {
    TempDir copy;
    journal.WriteTo(copy / "journal.sqlite");
    const auto root = static_cast<std::uint32_t>(QueryNumber(copy / "journal.sqlite",
                                                             "SELECT rootpage FROM sqlite_schema "
                                                             "WHERE name = 'visits'"));
    DatabaseBytes file(journal.db);
    const auto row = file.Find(root, id);
    EXPECT_TRUE(row) << "row " << id << " is not in the table's b-tree";
    if (!row)
        return journal;
    const std::size_t address = file.SerialTypesOf(row->record).back();
    EXPECT_LT(static_cast<unsigned char>(file.bytes().at(address)), 0x7f);
    file.bytes().at(address) = '\x7f';
    return {file.bytes(), ""};
}

TEST_F(KilledRun, FiveKillsInARowWithAPageOfTheJournalDamagedEndAsAWholeRunWould) {
    ASSERT_NO_FATAL_FAILURE(Whole());
    std::mt19937 random(std::random_device{}());
    TempDir dir;
    const fs::path prog = Folder(dir);
    const fs::path journal = prog / "result" / "run-journal.sqlite";
    // After the second or the third kill: by then the journal holds rows
    // before the one damaged.
    const int damaged_after = std::uniform_int_distribution<int>(1, 2)(random);
    std::multiset<std::string> done;
    for (int start = 0; start < 6; ++start) {
        const std::size_t from = server.requests("/s").size();
        Program program(dir.path(), Cli(prog, start > 0));
        if (start == 5) {
            ASSERT_EQ(Finish(program), 0) << read_bytes(dir / "err.txt");
            ExpectNothingAskedAgain(done, from);
            break;
        }
        const std::size_t requests =
            start == damaged_after ? 4 : std::uniform_int_distribution<std::size_t>(1, 3)(random);
        ASSERT_TRUE(AwaitRequests(server, "/s", from + requests)) << read_bytes(dir / "err.txt");
        // A visit's row is written once its page's look is in, as the next
        // pages load: the damage wants rows on both sides of it.
        if (start == damaged_after) {
            ASSERT_TRUE(AwaitVisitRows(journal, 2)) << read_bytes(dir / "err.txt");
        }
        program.kill();
        JournalCopy left = JournalCopy::Of(journal);
        ASSERT_FALSE(left.empty()) << "the run ended before its kill";
        ExpectNothingAskedAgain(done, from);
        if (start - 1 == damaged_after) {
            // Told what is done again.
            EXPECT_NE(read_bytes(dir / "err.txt").find("часть журнала прогона не прочитать"),
                      std::string::npos)
                << read_bytes(dir / "err.txt");
        }
        if (start != damaged_after) {
            done = DoneIn(left);
            continue;
        }
        // One page damaged, in the middle of the rows the kill left: the
        // visits that ended before it are not asked again.
        left = left.Folded();
        const long long rows = QueryNumberOf(left, "SELECT count(*) FROM visits");
        ASSERT_GE(rows, 2) << "too few visits ended before the kill";
        const std::int64_t damaged = rows / 2 + 1;
        SCOPED_TRACE("row " + std::to_string(damaged) + " of " + std::to_string(rows) +
                     " damaged after start " + std::to_string(start + 1));
        DamagedAt(left, damaged).WriteTo(journal);
        done = DoneIn(left, damaged);
    }
    EXPECT_FALSE(fs::exists(journal)) << "the run did not end";
    EXPECT_EQ(ResultFiles(prog / "result"), expected);
}

TEST_F(KilledRun, ADiskTooFullForTheJournalsHeadNamesTheJournal) {
    TempDir dir;
    const fs::path prog = Folder(dir);
    SmallDisk disk(prog / "result");
    if (!disk.mounted())
        GTEST_SKIP() << "no file system can be mounted here (not root)";
    // Filled to the last byte.
    std::ofstream(prog / "result" / "filler", std::ios::binary) << std::string(1 << 20, 'x');
    const fs::path journal = prog / "result" / "run-journal.sqlite";
    const std::size_t from = server.requests("/s").size();
    Program program(dir.path(), Cli(prog, false));
    EXPECT_EQ(Finish(program), 1);
    const std::string told = read_bytes(dir / "err.txt");
    EXPECT_NE(told.find("Cannot create file \"" + journal.string() + "\". No space left on device"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("original-"), std::string::npos) << told;
    EXPECT_EQ(server.requests("/s").size(), from) << "a page asked with no journal to keep it";
    EXPECT_FALSE(fs::exists(journal));
}

} // namespace

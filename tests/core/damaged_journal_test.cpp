// A journal whose bytes are damaged in place, as a failing disk, a bad copy
// or a crash of the file system leaves them: every visit before the damage
// is kept and the rest made again, and the run, continued, broken once more
// and continued to its end, ends as the whole run did.
#include "store/run_journal.h"
#include "support/journal_pages.h"
#include "support/journal_program.h"
#include "texts/run_texts.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace quillet {
namespace {

using testing::Asked;
using testing::DatabaseBytes;
using testing::Done;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::JournalCopy;
using testing::Program;

const std::u16string kDomains = u"one.com\ntwo.com\nthree.com\n";

// Four services, and one whose addresses are longer than a page: each of its
// rows fills most of a leaf and goes on over two overflow pages, so that the
// visits lie on several leaves under an interior page.
std::string LongList() {
    return std::string(testing::kFourServices) + "https://e/site.ru?" + std::string(5786, 'q') +
           "\r\n";
}

// A journal's visits, as the pages of its file lay them out.
struct Visits {
    DatabaseBytes file;
    std::uint32_t root;
    std::int64_t rows;

    DatabaseBytes::Row Row(std::int64_t id) const {
        const auto row = file.Find(root, id);
        EXPECT_TRUE(row) << "row " << id << " is not in the table's b-tree";
        return row.value_or(DatabaseBytes::Row{});
    }
    // The first row on a leaf of its own, with rows on the leaf before it.
    std::int64_t FirstOfSecondLeaf() const {
        for (std::int64_t id = 2; id <= rows; ++id)
            if (Row(id).leaf != Row(1).leaf)
                return id;
        ADD_FAILURE() << "the visits fit on one leaf";
        return 1;
    }
};

// A record's serial type: its last text value said to be longer than the
// record is.
std::int64_t SerialType(Visits& visits) {
    const std::int64_t id = visits.rows / 2 + 1;
    const std::size_t address = visits.file.SerialTypesOf(visits.Row(id).record).back();
    EXPECT_LT(static_cast<unsigned char>(visits.file.bytes().at(address)), 0x7f)
        << "a short address, its type in one byte";
    visits.file.bytes().at(address) = '\x7f';
    return id;
}

// An overflow page of a long value: it says no page follows it, and the
// value goes on.
std::int64_t OverflowPage(Visits& visits) {
    std::int64_t id = visits.FirstOfSecondLeaf();
    while (id < visits.rows && visits.Row(id).overflow == 0)
        ++id;
    const std::size_t next = visits.file.PageAt(visits.Row(id).overflow);
    EXPECT_NE(visits.file.Number(next, 4), 0u) << "a value of one overflow page";
    visits.file.SetNumber(next, 4, 0);
    return id;
}

// The interior page over the leaves: its pointer to the second leaf sent
// past the end of the file.
std::int64_t IndexPage(Visits& visits) {
    const std::int64_t id = visits.FirstOfSecondLeaf();
    const DatabaseBytes::Row row = visits.Row(id);
    EXPECT_FALSE(row.interior.empty());
    visits.file.SetNumber(row.child_at.back(), 4, visits.file.Pages() + 10);
    return id;
}

// The second leaf, every byte of it zero.
std::int64_t PageOfZeros(Visits& visits) {
    const std::int64_t id = visits.FirstOfSecondLeaf();
    const std::size_t at = visits.file.PageAt(visits.Row(id).leaf);
    std::fill_n(visits.file.bytes().begin() + static_cast<std::ptrdiff_t>(at),
                visits.file.PageSize(), '\0');
    return id;
}

// The file cut off in the middle of the second leaf, the pages after it
// gone: fewer than its header counts. Its first row, written first, lies at
// the leaf's end; the rows after it, still whole before the cut, are past
// the damage.
std::int64_t CutShort(Visits& visits) {
    const std::int64_t id = visits.FirstOfSecondLeaf();
    const DatabaseBytes::Row row = visits.Row(id);
    const std::size_t cut = visits.file.PageAt(row.leaf) + visits.file.PageSize() / 2;
    EXPECT_LT(row.leaf, visits.file.Pages()) << "the leaf is the file's last page";
    EXPECT_GT(row.record + row.local, cut);
    EXPECT_LT(visits.file.Find(visits.root, id + 1).value_or(row).record, cut);
    visits.file.bytes().resize(cut);
    return id;
}

// The journal found damaged, continued, and broken again: what was kept is
// not asked again, the damaged file is set aside as it was found, and the
// journal the break leaves reads whole. Gives that journal.
JournalCopy ContinuedAndBroken(const Program& whole, const JournalCopy& damaged,
                               const SavedRun& saved) {
    JournalCopy again;
    Program next(LongList());
    next.found(damaged);
    next.act([&] { next.control.FindInterruptedRun(); });
    next.loop.post(3000, [&] { again = next.journal_now(); });
    next.continue_run();
    EXPECT_THAT(next.loop.error_boxes, IsEmpty());
    for (const auto& url : Asked(next))
        EXPECT_LT(Done(saved).count(url), Asked(whole).count(url))
            << "asked again: " << to_utf8(url);
    EXPECT_TRUE(testing::read_bytes(next.result("run-journal.damaged.sqlite")) == damaged.db)
        << "the damaged file is not set aside as it was found";
    testing::TempDir copy;
    again.WriteTo(copy / "journal.sqlite");
    EXPECT_EQ(testing::QueryText(copy / "journal.sqlite", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(testing::QueryNumber(copy / "journal.sqlite", "PRAGMA user_version"), 3)
        << "not a journal of this version";
    return again;
}

// The journal a second break left, continued to the end: as the whole run.
void ContinuedToTheEnd(const Program& whole, const JournalCopy& again, const SavedRun& saved) {
    Program last(LongList());
    last.found(again);
    const SavedRun after = last.load();
    EXPECT_EQ(after.unreadable, 0u);
    EXPECT_FALSE(after.uncounted);
    EXPECT_GT(after.visits.size(), saved.visits.size());
    last.act([&] { last.control.FindInterruptedRun(); });
    last.continue_run();
    ASSERT_THAT(last.loop.error_boxes, IsEmpty());
    auto together = Done(after);
    for (const auto& url : Asked(last)) {
        EXPECT_LT(Done(after).count(url), Asked(whole).count(url))
            << "asked again: " << to_utf8(url);
        together.insert(url);
    }
    EXPECT_EQ(together, Asked(whole));
    const auto results = last.results();
    for (const auto& [name, bytes] : whole.results())
        EXPECT_EQ(results.count(name) ? results.at(name) : "(none)", bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(last.journal()));
}

TEST(DamagedJournal, CostsTheVisitsFromTheDamageOnAndTheRunEndsAsTheWholeRunWould) {
    Program whole(LongList());
    whole.start(kDomains, 2);
    Program first(LongList());
    JournalCopy journal;
    first.loop.post(whole.loop.elapsed() * 85 / 100, [&] { journal = first.journal_now(); });
    first.start(kDomains, 2);
    // The journal with its log folded in: every visit in the file itself.
    const JournalCopy sound = journal.Folded();
    Program reader(LongList());
    reader.found(sound);
    const SavedRun read_whole = reader.load();
    ASSERT_EQ(read_whole.unreadable, 0u);
    const auto root = static_cast<std::uint32_t>(testing::QueryNumber(
        reader.journal(), "SELECT rootpage FROM sqlite_schema WHERE name = 'visits'"));
    const auto rows = static_cast<std::int64_t>(read_whole.visits.size());

    const struct {
        const char* name;
        // Damages the file; gives the first row the damage reaches.
        std::int64_t (*damage)(Visits&);
        // The rows from there on can still be counted.
        bool counted;
    } cases[] = {
        {"a record's serial type", SerialType, true},
        {"an overflow page", OverflowPage, true},
        {"an index page", IndexPage, false},
        {"a page of zeros", PageOfZeros, false},
        {"the file cut off in the middle of a page", CutShort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Visits visits{DatabaseBytes(sound.db), root, rows};
        const std::int64_t damaged_from = c.damage(visits);
        ASSERT_GT(damaged_from, 1);
        const JournalCopy damaged{visits.file.bytes(), ""};
        Program next(LongList());
        next.found(damaged);
        next.act([&] { next.control.FindInterruptedRun(); });
        ASSERT_THAT(next.loop.error_boxes, IsEmpty());
        // Every visit before the damage, and none from it on.
        const SavedRun saved = next.load();
        ASSERT_EQ(saved.visits.size(), static_cast<std::size_t>(damaged_from - 1));
        for (std::size_t i = 0; i < saved.visits.size(); ++i)
            EXPECT_EQ(saved.visits[i].address, read_whole.visits[i].address) << i;
        const auto lost = static_cast<std::size_t>(rows - damaged_from + 1);
        EXPECT_EQ(saved.uncounted, !c.counted);
        EXPECT_EQ(saved.unreadable, c.counted ? lost : 1u);
        const std::u16string told = c.counted ? texts::UnreadableVisits(lost)
                                              : std::u16string(texts::kUnreadableVisitsUncounted);
        EXPECT_THAT(to_utf8(next.view.interrupted), HasSubstr("\n" + to_utf8(told)));
        ContinuedToTheEnd(whole, ContinuedAndBroken(whole, damaged, saved), saved);
    }
}

TEST(DamagedJournal, AHeadThatDoesNotReadIsToldAsAFileThatCannotBeReadAndPutAside) {
    Program first;
    JournalCopy journal;
    first.loop.post(5000, [&] { journal = first.journal_now(); });
    first.start(kDomains, 1);
    DatabaseBytes file(journal.Folded().db);
    // The page of the head's one row, every byte of it zero.
    Program next;
    next.found(JournalCopy{file.bytes(), ""});
    const auto head = static_cast<std::uint32_t>(testing::QueryNumber(
        next.journal(), "SELECT rootpage FROM sqlite_schema WHERE name = 'head'"));
    std::fill_n(file.bytes().begin() + static_cast<std::ptrdiff_t>(file.PageAt(head)),
                file.PageSize(), '\0');
    next.found(JournalCopy{file.bytes(), ""});
    next.act([&] { next.control.FindInterruptedRun(); });
    ASSERT_EQ(next.loop.error_boxes.size(), 1u);
    EXPECT_EQ(next.loop.error_boxes[0],
              "Прерванный прогон не продолжить: Cannot read file \"" + next.journal().string() +
                  "\". database disk image is malformed. Он отложен в "
                  "run-journal.damaged.sqlite; следующий прогон начнётся заново.");
    EXPECT_FALSE(next.control.has_interrupted_run());
    EXPECT_TRUE(testing::read_bytes(next.result("run-journal.damaged.sqlite")) == file.bytes());
}

// Journals that the versions before wrote, and one of this version's with
// looks, kinds, links and proxies: each reads whole, and goes on in a
// journal made anew that holds the same run.
TEST(StoredJournal, OneAnEarlierVersionWroteIsReadWholeAndGoesOnAsTheSameRun) {
    for (const char* name : {"two-lanes-second-tries", "shard-killed", "values-never-written",
                             "three-lanes-proxies-looks"}) {
        SCOPED_TRACE(name);
        testing::TempDir result;
        std::filesystem::copy_file(std::filesystem::path(QUILLET_SOURCE_DIR) /
                                       "fuzz/corpus/run_journal" / name,
                                   RunJournal::File(result.path()));
        const long long rows =
            testing::QueryNumber(RunJournal::File(result.path()), "SELECT count(*) FROM visits");
        const SavedRun before = *RunJournal::Load(result.path());
        EXPECT_EQ(before.visits.size() + before.unreadable, static_cast<std::size_t>(rows));
        if (std::string_view(name) == "three-lanes-proxies-looks")
            for (const Visit& visit : before.visits) {
                EXPECT_TRUE(visit.look) << to_utf8(visit.address);
                EXPECT_FALSE(visit.proxy.empty()) << to_utf8(visit.address);
            }
        RunJournal journal;
        journal.Reopen(result.path(), before);
        journal.Close();
        const SavedRun after = *RunJournal::Load(result.path());
        EXPECT_EQ(after.unreadable, 0u);
        EXPECT_EQ(after.domains, before.domains);
        EXPECT_EQ(after.templates.lines(), before.templates.lines());
        EXPECT_EQ(after.shard, before.shard);
        EXPECT_EQ(after.Summary(), before.Summary());
        ASSERT_EQ(after.visits.size(), before.visits.size());
        for (std::size_t i = 0; i < after.visits.size(); ++i) {
            EXPECT_EQ(after.visits[i].address, before.visits[i].address) << i;
            EXPECT_EQ(after.visits[i].look, before.visits[i].look) << i;
            EXPECT_EQ(after.visits[i].page, before.visits[i].page) << i;
            EXPECT_EQ(after.visits[i].link, before.visits[i].link) << i;
            EXPECT_EQ(after.visits[i].proxy, before.visits[i].proxy) << i;
        }
        EXPECT_EQ(std::filesystem::exists(result / "run-journal.damaged.sqlite"),
                  before.unreadable > 0);
    }
}

} // namespace
} // namespace quillet

// The multi-site run kept on disk: continued where it was killed, ending as
// the run would have without the break; a damaged journal put aside.
#include "lists/substitution.h"
#include "reports/progress.h"
#include "store/run_journal.h"
#include "support/failing_disk.h"
#include "support/journal_program.h"
#include "texts/counts.h"
#include "texts/run_texts.h"

#include <gmock/gmock.h>

#include <random>
#include <set>

namespace quillet {
namespace {

using testing::Asked;
using ::testing::Contains;
using testing::Done;
using testing::EditDatabase;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::JournalCopy;
using ::testing::Not;
using testing::Program;
using testing::QueryNumber;
using testing::read_bytes;

const std::u16string kDomains = u"one.com\ntwo.com\nthree.com\n";

// A run interrupted at these moments (ms into each start) and continued
// after each: every start goes on with the journal the one before left,
// with its last commit torn where `torn` says how many bytes of its log
// were lost. Checks that no start asks again what the journal it found
// holds as done, and that the last one ends as `whole` did.
void InterruptAndContinue(const Program& whole, const std::vector<std::uint64_t>& kills,
                          const std::vector<std::size_t>& torn, std::size_t lane_count,
                          const std::function<void(Program&)>& setup = {}) {
    const auto expected = whole.results();
    JournalCopy journal;
    std::multiset<std::u16string> done;
    for (std::size_t i = 0; i <= kills.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        Program program;
        if (setup)
            setup(program);
        if (i > 0) {
            program.found(journal);
            program.act([&] { program.control.FindInterruptedRun(); });
            ASSERT_TRUE(program.control.has_interrupted_run());
            // What is left, and nothing more: good.txt is as it was.
            EXPECT_EQ(program.view.interrupted, program.load().Summary());
            done = Done(program.load());
        }
        if (i < kills.size())
            program.loop.post(kills[i], [&] {
                journal = program.journal_now().TornBy(i < torn.size() ? torn[i] : 0);
            });
        if (i == 0)
            program.start(kDomains, lane_count);
        else
            program.continue_run();
        ASSERT_THAT(program.loop.error_boxes, IsEmpty());
        for (const auto& url : Asked(program))
            EXPECT_LT(done.count(url), Asked(whole).count(url)) << "asked again: " << to_utf8(url);
        if (i < kills.size())
            continue;
        // Together, every page as often as the whole run asked it.
        auto together = done;
        for (const auto& url : Asked(program))
            together.insert(url);
        EXPECT_EQ(together, Asked(whole));
        const auto results = program.results();
        for (const auto& [name, bytes] : expected)
            EXPECT_EQ(results.count(name) ? results.at(name) : "(none)", bytes) << name;
        EXPECT_FALSE(std::filesystem::exists(program.journal()));
        EXPECT_EQ(program.view.interrupted, u"");
        EXPECT_THAT(program.view.questions, IsEmpty());
    }
}

TEST(ContinuedRun, VisitsOnlyWhatWasLeftAndEndsAsTheWholeRunWould) {
    Program whole;
    whole.start(kDomains, 2);
    ASSERT_FALSE(std::filesystem::exists(whole.journal())) << "an ended run leaves no journal";
    // A report page beside each visits report, and the services' history
    // with its page.
    ASSERT_EQ(whole.results().size(), 3u * 5u + 3u);
    const std::uint64_t run_time = whole.loop.elapsed();

    // The program killed at moments all through the run: the journal as it
    // stood then is what the next start finds.
    for (std::uint64_t kill_at = 500; kill_at < run_time - 5000; kill_at += 1700) {
        SCOPED_TRACE("killed at " + std::to_string(kill_at) + " ms");
        InterruptAndContinue(whole, {kill_at}, {}, 2);
    }
}

// What a visit's page was is kept with it: a continued run's reports give
// each restored visit its look, kind, link and proxy as the whole run did.
TEST(ContinuedRun, KeepsEachVisitsLookKindLinkAndProxy) {
    const auto setup = [](Program& program) {
        program.write_list("proxies.txt", "http://10.0.0.1:3128\n");
        PageSignals check;
        check.title = u"just a moment...";
        check.markers.push_back({"cloudflare challenge", MarkerRole::Check, 0.5, false});
        PageSignals linked;
        linked.text = std::u16string(800, u'x');
        linked.text_length = 800;
        linked.domain_links = 1;
        std::uint64_t look = 0x1111;
        for (const std::u16string domain : {u"one.com", u"two.com", u"three.com"}) {
            program.browser.web_->signals[u"https://a/" + domain] = check;
            program.browser.web_->signals[u"https://d/" + domain + u"/y"] = linked;
            for (const std::u16string& url : {u"https://a/" + domain, u"https://b/?q=" + domain,
                                              u"https://d/" + domain + u"/y"})
                program.browser.web_->looks[url] = {look++ * 0x9E3779B97F4A7C15ull, false};
        }
    };
    Program whole;
    setup(whole);
    whole.start(kDomains, 2);
    const std::string one = whole.results().at("visits-one.com.csv");
    ASSERT_THAT(one, HasSubstr(",challenge,,10.0.0.1:3128\n"));
    ASSERT_THAT(one, HasSubstr(",content,follow,10.0.0.1:3128\n"));
    const std::uint64_t run_time = whole.loop.elapsed();
    for (std::uint64_t kill_at = 700; kill_at < run_time - 5000; kill_at += 3100) {
        SCOPED_TRACE("killed at " + std::to_string(kill_at) + " ms");
        InterruptAndContinue(whole, {kill_at}, {}, 2, setup);
    }
}

TEST(ContinuedRun, ATornCommitAndFiveBreaksInARowLoseNothing) {
    Program whole;
    whole.start(kDomains, 2);
    const std::uint64_t run_time = whole.loop.elapsed();
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 4; ++round) {
        // Each start killed early in what is left; the log of every other
        // one torn at a random byte of its last commit.
        std::vector<std::uint64_t> kills;
        std::vector<std::size_t> torn;
        for (int k = 0; k < 5; ++k) {
            kills.push_back(
                std::uniform_int_distribution<std::uint64_t>(300, run_time / 6)(random));
            torn.push_back(k % 2 ? 0 : std::uniform_int_distribution<std::size_t>(1, 4000)(random));
        }
        std::string trace;
        for (std::size_t k = 0; k < kills.size(); ++k)
            trace += std::to_string(kills[k]) + " ms, " + std::to_string(torn[k]) + " bytes torn; ";
        SCOPED_TRACE(trace);
        InterruptAndContinue(whole, kills, torn, 2);
    }
}

TEST(ContinuedRun, SaysWhatIsLeftAndKeepsTheListItBeganWith) {
    Program first;
    JournalCopy journal;
    // After the first domain and one page of the second, on one lane.
    first.loop.post(4 * 2000 + 1000, [&] { journal = first.journal_now(); });
    first.start(kDomains, 1);

    Program next;
    next.found(journal);
    next.write_list("good.txt", "https://z/site.ru\r\n");
    next.act([&] { next.control.FindInterruptedRun(); });
    EXPECT_EQ(next.view.interrupted,
              u"Прогон прерван: 1 из 3 доменов, осталось 7 посещений\n"
              u"good.txt изменился после начала прогона: продолжение пойдёт по списку, "
              u"сохранённому с прогоном");
    next.view.Edit2 = std::u16string(u"30");
    next.continue_run();
    // With the pause it began with.
    EXPECT_EQ(next.view.Edit2, u"2");
    for (const auto& url : Asked(next))
        EXPECT_EQ(url.find(u"https://z/"), std::u16string::npos) << to_utf8(url);
    // The seven, and a second try for the page that failed among them.
    EXPECT_EQ(Asked(next).size(), 8u);
    EXPECT_EQ(read_bytes(next.result("original-three.com.txt")),
              "\xEF\xBB\xBFhttps://a/three.com\r\nhttps://b/?q=three.com\r\n"
              "https://c/x/three.com\r\nhttps://d/three.com/y\r\n");
}

TEST(ContinuedRun, AListSwitchedDuringTheRunLeavesNoPairMarkedDoneThatWasNotVisited) {
    Program first;
    // bad.txt shares one template with good.txt, at the same place.
    first.write_list("bad.txt", "https://x/site.ru\r\nhttps://b/?q=site.ru\r\n"
                                "https://y/site.ru\r\n");
    JournalCopy journal;
    first.loop.post(3000, [&] {
        first.view.CheckBox1 = true; // "Ручной прогон", clicked during the run
        first.control.SwitchMode();
    });
    first.loop.post(11000, [&] { journal = first.journal_now(); });
    first.start(kDomains, 1);
    std::set<std::u16string> asked_after_switch;
    for (const auto& r : first.all_requests())
        if (r.url.find(u"https://x/") == 0)
            asked_after_switch.insert(r.url);
    ASSERT_FALSE(asked_after_switch.empty()) << "the run went on with bad.txt";

    Program next;
    next.found(journal);
    next.act([&] { next.control.FindInterruptedRun(); });
    const SavedRun saved = next.load();
    next.continue_run();
    // Every pair of the list the run goes on with was visited: before the
    // break with its own template, or after it.
    std::set<std::u16string> visited;
    for (const Visit& v : saved.visits)
        visited.insert(v.address);
    for (const auto& url : Asked(next))
        visited.insert(url);
    for (const char16_t* domain : {u"one.com", u"two.com", u"three.com"})
        for (const auto& t : saved.templates)
            EXPECT_TRUE(visited.count(BrowserSubstitution(t, domain)))
                << "never visited: " << to_utf8(BrowserSubstitution(t, domain));
}

TEST(ContinuedRun, ANewRunAsksBeforeItForgetsTheInterruptedOne) {
    Program first;
    JournalCopy journal;
    first.loop.post(3000, [&] { journal = first.journal_now(); });
    first.start(u"one.com\ntwo.com\n", 1);

    Program next;
    next.found(journal);
    next.act([&] { next.control.FindInterruptedRun(); });
    const std::size_t visits = next.load().visits.size();
    ASSERT_GT(visits, 0u);
    next.view.answer = false;
    next.start(u"new.com\n", 1);
    ASSERT_EQ(next.view.questions.size(), 1u);
    EXPECT_THAT(to_utf8(next.view.questions[0]),
                ::testing::EndsWith(".\nНачать новый прогон? Прерванный будет забыт."));
    EXPECT_THAT(next.all_requests(), IsEmpty());
    EXPECT_EQ(next.load().visits.size(), visits);

    next.view.answer = true;
    next.start(u"new.com\n", 1);
    EXPECT_EQ(next.view.questions.size(), 2u);
    EXPECT_EQ(Asked(next).size(), 4u);
    EXPECT_FALSE(next.control.has_interrupted_run());
    EXPECT_FALSE(std::filesystem::exists(next.journal()));
}

TEST(ContinuedRun, AStoppedRunLeavesNoJournal) {
    Program program;
    program.loop.post(3000, [&] { program.control.Stop(); });
    program.start(u"one.com\ntwo.com\n", 2);
    EXPECT_TRUE(std::filesystem::exists(program.result("original-two.com.txt")));
    EXPECT_FALSE(std::filesystem::exists(program.journal()));
    EXPECT_FALSE(std::filesystem::exists(program.result("run-journal.sqlite-wal")));
}

TEST(ContinuedRun, AFullDiskStopsTheRunWhichGoesOnOnceThereIsRoomAndLosesNothing) {
    testing::FailingDisk disk;
    Program whole;
    whole.start(kDomains, 2);
    const auto expected = whole.results();

    Program program;
    std::size_t asked_when_full = 0;
    program.loop.post(7000, [&] {
        disk.full = true;
        asked_when_full = Asked(program).size();
    });
    program.start(kDomains, 2);
    disk.full = false;
    ASSERT_GT(disk.failed_writes, 0);
    // Stopped as "Стоп" stops a run: the lists written, no sound, the
    // error told with the folder and the reason.
    // (Each lane may ask for a page before the first visit fails to go in.)
    EXPECT_LE(Asked(program).size(), asked_when_full + 2)
        << "the run went on after the disk filled";
    ASSERT_EQ(program.loop.error_boxes.size(), 1u);
    EXPECT_THAT(program.loop.error_boxes[0],
                HasSubstr((program.program_dir() / "result").string()));
    EXPECT_THAT(program.loop.error_boxes[0], HasSubstr("No space left on device"));
    EXPECT_THAT(program.desktop.events, Not(Contains(HasSubstr("play"))));
    EXPECT_TRUE(std::filesystem::exists(program.result("original-one.com.txt")));
    // The journal kept what it had: the run is offered at once.
    ASSERT_TRUE(program.control.has_interrupted_run());
    const SavedRun saved = program.load();
    EXPECT_GT(saved.visits.size(), 0u);
    for (const auto& url : Done(saved))
        EXPECT_EQ(Asked(program).count(url), 1u) << to_utf8(url);

    // Continued with room again, broken once more, and continued.
    const auto done = Done(saved);
    JournalCopy journal;
    program.loop.post(4000, [&] { journal = program.journal_now(); });
    program.continue_run();
    ASSERT_FALSE(journal.empty());
    Program last;
    last.found(journal);
    last.act([&] { last.control.FindInterruptedRun(); });
    const auto done_then = Done(last.load());
    last.continue_run();
    auto together = done_then;
    for (const auto& url : Asked(last)) {
        EXPECT_LT(done_then.count(url), Asked(whole).count(url)) << "asked again: " << to_utf8(url);
        together.insert(url);
    }
    for (const auto& url : Done(saved))
        EXPECT_EQ(done_then.count(url), done.count(url)) << "lost: " << to_utf8(url);
    EXPECT_EQ(together, Asked(whole));
    const auto results = last.results();
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(results.count(name) ? results.at(name) : "(none)", bytes) << name;
}

TEST(RunJournalFile, ADamagedJournalIsToldPutAsideAndTheNextRunStartsAfresh) {
    Program first;
    JournalCopy journal;
    first.loop.post(5000, [&] { journal = first.journal_now(); });
    first.start(u"one.com\ntwo.com\n", 1);

    // The run's own journal, edited by hand.
    const auto edited = [&](std::string sql) {
        return [&journal, sql](const std::filesystem::path& result) {
            journal.WriteTo(result / "run-journal.sqlite");
            EditDatabase(result / "run-journal.sqlite", sql);
        };
    };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& result)> make;
        const char* why;
        const char* aside;
    } cases[] = {
        {"not a database",
         [](const auto& result) {
             testing::WriteBytes(result / "run-journal.sqlite",
                                 std::string("\x89PNG\r\n\x1a\n\0\0garbage\n", 18));
         },
         "это не журнал прогона", "run-journal.damaged.sqlite"},
        {"another database",
         [](const auto& result) {
             EditDatabase(result / "run-journal.sqlite",
                          "CREATE TABLE t(x); INSERT INTO t VALUES(1)");
         },
         "это не журнал прогона", "run-journal.damaged.sqlite"},
        {"another version", edited("PRAGMA user_version=4"), "журнал другой версии программы",
         "run-journal.damaged.sqlite"},
        {"a domain with a slash", edited("UPDATE domains SET name='../etc' WHERE place=1"),
         "домен «../etc» не может быть именем файла", "run-journal.damaged.sqlite"},
        {"no head", edited("DELETE FROM head"), "журнал оборван", "run-journal.damaged.sqlite"},
        {"the text journal of earlier versions",
         [](const auto& result) {
             testing::WriteBytes(result / "run-journal.txt",
                                 "quillet-run-journal 1\nlanes,1\nbegun\n");
         },
         "журнал прежней версии программы", "run-journal.damaged.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program next;
        c.make(next.program_dir() / "result");
        next.act([&] { next.control.FindInterruptedRun(); });
        ASSERT_EQ(next.loop.error_boxes.size(), 1u);
        EXPECT_EQ(next.loop.error_boxes[0], std::string("Прерванный прогон не продолжить: ") +
                                                c.why + ". Он отложен в " + c.aside +
                                                "; следующий прогон начнётся заново.");
        EXPECT_FALSE(next.control.has_interrupted_run());
        EXPECT_TRUE(std::filesystem::exists(next.result(c.aside)));
        next.start(u"new.com\n", 1);
        EXPECT_THAT(next.view.questions, IsEmpty());
        EXPECT_EQ(Asked(next).size(), 4u);
    }
}

TEST(RunJournalFile, AJournalThatCannotBeReadNowIsToldStaysAndIsFoundOnceItCanBe) {
    Program first;
    JournalCopy journal;
    first.loop.post(5000, [&] { journal = first.journal_now(); });
    first.start(u"one.com\ntwo.com\n", 1);

    testing::FailingDisk disk;
    Program next;
    next.found(journal);
    disk.unreadable = true;
    next.act([&] { next.control.FindInterruptedRun(); });
    disk.unreadable = false;
    ASSERT_EQ(next.loop.error_boxes.size(), 1u);
    EXPECT_THAT(next.loop.error_boxes[0], HasSubstr(next.journal().string()));
    EXPECT_THAT(next.loop.error_boxes[0], HasSubstr("Cannot read file"));
    EXPECT_FALSE(next.control.has_interrupted_run());
    EXPECT_FALSE(std::filesystem::exists(next.result("run-journal.damaged.sqlite")));
    // Looked for again (the multi-site window opened, a new run asked for),
    // it is offered as ever.
    next.act([&] { next.control.LookForInterruptedRun(); });
    EXPECT_TRUE(next.control.has_interrupted_run());
    EXPECT_EQ(next.view.interrupted, next.load().Summary());
}

TEST(RunJournalFile, OneRowThatDoesNotReadCostsTheRowsAfterItNeverTheRun) {
    Program whole;
    whole.start(kDomains, 2);
    Program first;
    JournalCopy journal;
    first.loop.post(12000, [&] { journal = first.journal_now(); });
    first.start(kDomains, 2);

    // Values the program never writes, in the fourth visit of the journal.
    const struct {
        const char* name;
        const char* set;
    } cases[] = {
        {"infinite seconds", "seconds = 9e999"},
        {"negative seconds", "seconds = -1"},
        {"seconds beyond any wait", "seconds = 1e300"},
        {"no seconds", "seconds = NULL"},
        {"seconds as text", "seconds = 'nan'"},
        {"a status above 999", "status = 1000"},
        {"a negative status", "status = -5"},
        {"a wait asked beyond ten minutes", "retry_after = 601"},
        {"a third try", "attempt = 3"},
        {"a second try nothing owed", "attempt = 2"},
        {"a pair done twice", "domain = (SELECT domain FROM visits ORDER BY id LIMIT 1), "
                              "service = (SELECT service FROM visits ORDER BY id LIMIT 1), "
                              "template = (SELECT template FROM visits ORDER BY id LIMIT 1)"},
        {"an outcome never written", "outcome = 'pending'"},
        {"a domain past the list", "domain = 3"},
        {"a service past the list", "service = 99"},
        {"a note that is bytes", "note = x'00ff'"},
        {"a whole number that is a fraction", "status = 200.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program next;
        next.found(journal);
        const auto file = next.journal();
        const long long rows = QueryNumber(file, "SELECT count(*) FROM visits");
        ASSERT_GE(rows, 6);
        EditDatabase(file, std::string("UPDATE visits SET ") + c.set +
                               " WHERE id = (SELECT id FROM visits ORDER BY id LIMIT 1 OFFSET 3)");
        next.act([&] { next.control.FindInterruptedRun(); });
        ASSERT_THAT(next.loop.error_boxes, IsEmpty());
        const SavedRun saved = next.load();
        EXPECT_EQ(saved.visits.size(), 3u);
        EXPECT_EQ(saved.unreadable, static_cast<std::size_t>(rows - 3));
        EXPECT_THAT(
            to_utf8(next.view.interrupted),
            HasSubstr("\nчасть журнала прогона не прочитать: " +
                      to_utf8(texts::CountWithNoun(static_cast<std::size_t>(rows - 3), u"посещение",
                                                   u"посещения", u"посещений")) +
                      " из неё будет сделано заново"));
        // Continued and broken again: the rows that did not read are gone,
        // what comes after them is kept.
        JournalCopy again;
        next.loop.post(3000, [&] { again = next.journal_now(); });
        next.continue_run();
        Program last;
        last.found(again);
        const SavedRun after = last.load();
        EXPECT_EQ(after.unreadable, 0u);
        EXPECT_GT(after.visits.size(), 3u);
        last.act([&] { last.control.FindInterruptedRun(); });
        last.continue_run();
        auto together = Done(after);
        for (const auto& url : Asked(last))
            together.insert(url);
        EXPECT_EQ(together, Asked(whole));
    }
}

} // namespace
} // namespace quillet

// The multi-site run kept on disk: continued where it was killed, ending as
// the run would have without the break; a damaged journal put aside.
#include "run_fixture.h"
#include "runs/run_journal.h"

#include <gmock/gmock.h>

#include <set>

namespace quillet {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::read_bytes;

// The program with its folder, as many times as a test starts it.
struct Program : testing::RunFixture {
    using RunFixture::act, RunFixture::all_requests, RunFixture::browser, RunFixture::control,
        RunFixture::dir, RunFixture::loop, RunFixture::program_dir, RunFixture::result,
        RunFixture::view, RunFixture::write_list;

    Program() {
        write_list("good.txt", "https://a/site.ru\r\nhttps://b/?q=site.ru\r\n"
                               "https://c/x/site.ru\r\nhttps://d/site.ru/y\r\n");
        control.LoadServiceList();
        view.Edit2 = std::u16string(u"2");
        // A page that fails, for second tries in the journal.
        browser.statuses[u"https://c/x/two.com"] = 503;
    }
    void TestBody() override {}

    void start(const std::u16string& domains, std::size_t lane_count) {
        act([&] {
            control.SetDomains(domains);
            control.SetLanes(lane_count);
            control.StartMultiSiteRun();
        });
    }
    void continue_run() {
        act([&] { control.ContinueMultiSiteRun(); });
    }
    std::filesystem::path journal() const { return result("run-journal.txt"); }

    // Every file the run wrote, the times left out: the seconds of the
    // reports (a continued run does not take the time of an uninterrupted
    // one) and the clock time of the services' last visits.
    std::map<std::string, std::string> results() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(program_dir() / "result")) {
            std::string bytes = read_bytes(entry.path());
            if (entry.path().filename() == "services.csv")
                bytes = WithoutLastVisits(bytes);
            else if (entry.path().extension() == ".csv")
                bytes = WithoutSeconds(bytes);
            files[entry.path().filename().string()] = bytes;
        }
        return files;
    }
    static std::string WithoutLastVisits(const std::string& csv) {
        std::string out;
        for (std::size_t at = 0, end; (end = csv.find('\n', at)) != csv.npos; at = end + 1)
            out += csv.substr(at, csv.rfind(',', end) - at) + '\n';
        return out;
    }
    static std::string WithoutSeconds(const std::string& csv) {
        std::string out;
        for (std::size_t at = 0, end; (end = csv.find('\n', at)) != csv.npos; at = end + 1) {
            std::string row = csv.substr(at, end - at);
            // No field before the seconds holds a comma in these lists.
            std::size_t comma = 0;
            for (int i = 0; i < 4; ++i)
                comma = row.find(',', comma) + 1;
            out += row.substr(0, comma) + row.substr(row.find(',', comma)) + '\n';
        }
        return out;
    }
};

// (domain, address) pairs asked for.
std::multiset<std::u16string> Asked(const Program& program) {
    std::multiset<std::u16string> asked;
    for (const auto& r : program.all_requests())
        asked.insert(r.url);
    return asked;
}

TEST(ContinuedRun, VisitsOnlyWhatWasLeftAndEndsAsTheWholeRunWould) {
    Program whole;
    whole.start(u"one.com\ntwo.com\nthree.com\n", 2);
    const auto expected = whole.results();
    ASSERT_FALSE(std::filesystem::exists(whole.journal())) << "an ended run leaves no journal";
    ASSERT_EQ(expected.size(), 3u * 4u + 2u); // and the services' history
    const std::uint64_t run_time = whole.loop.elapsed();

    // The program killed at moments all through the run: the journal as it
    // stood then is what the next start finds.
    for (std::uint64_t kill_at = 500; kill_at < run_time - 5000; kill_at += 1700) {
        SCOPED_TRACE("killed at " + std::to_string(kill_at) + " ms");
        Program first;
        std::string journal;
        first.loop.post(kill_at, [&] { journal = read_bytes(first.journal()); });
        first.start(u"one.com\ntwo.com\nthree.com\n", 2);
        ASSERT_THAT(journal, HasSubstr("begun\n"));

        Program next;
        next.dir.write("prog/result/run-journal.txt", journal);
        next.act([&] { next.control.FindInterruptedRun(); });
        ASSERT_TRUE(next.control.has_interrupted_run());
        EXPECT_THAT(to_utf8(next.view.interrupted), ::testing::StartsWith("Прогон прерван: "));
        EXPECT_EQ(next.view.progress, next.view.interrupted);
        next.continue_run();

        // Nothing done before the kill was asked again; together, every
        // page as often as the whole run asked it.
        const auto before = [&] {
            Program reader;
            reader.dir.write("prog/result/run-journal.txt", journal);
            return *RunJournal::Load(reader.program_dir() / "result");
        }();
        std::multiset<std::u16string> done;
        for (const Visit& v : before.visits)
            done.insert(v.address);
        auto together = done;
        for (const auto& url : Asked(next)) {
            EXPECT_LT(done.count(url), Asked(whole).count(url)) << "asked again: " << to_utf8(url);
            together.insert(url);
        }
        EXPECT_EQ(together, Asked(whole));
        const auto results = next.results();
        for (const auto& [name, bytes] : expected)
            EXPECT_EQ(results.count(name) ? results.at(name) : "(none)", bytes) << name;
        EXPECT_FALSE(std::filesystem::exists(next.journal()));
        EXPECT_EQ(next.view.interrupted, u"");
        EXPECT_THAT(next.view.questions, IsEmpty());
    }
}

TEST(ContinuedRun, SaysWhatIsLeftAndKeepsTheListItBeganWith) {
    Program first;
    std::string journal;
    // After the first domain and one page of the second, on one lane.
    first.loop.post(4 * 2000 + 1000, [&] { journal = read_bytes(first.journal()); });
    first.start(u"one.com\ntwo.com\nthree.com\n", 1);

    Program next;
    next.dir.write("prog/result/run-journal.txt", journal);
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

TEST(ContinuedRun, ANewRunAsksBeforeItForgetsTheInterruptedOne) {
    Program first;
    std::string journal;
    first.loop.post(3000, [&] { journal = read_bytes(first.journal()); });
    first.start(u"one.com\ntwo.com\n", 1);

    Program next;
    next.dir.write("prog/result/run-journal.txt", journal);
    next.act([&] { next.control.FindInterruptedRun(); });
    next.view.answer = false;
    next.start(u"new.com\n", 1);
    ASSERT_EQ(next.view.questions.size(), 1u);
    EXPECT_THAT(to_utf8(next.view.questions[0]),
                ::testing::EndsWith(".\nНачать новый прогон? Прерванный будет забыт."));
    EXPECT_THAT(next.all_requests(), IsEmpty());
    EXPECT_EQ(read_bytes(next.journal()), journal);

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
}

TEST(RunJournalFile, ADamagedJournalIsToldPutAsideAndTheNextRunStartsAfresh) {
    Program first;
    std::string journal;
    first.loop.post(5000, [&] { journal = read_bytes(first.journal()); });
    first.start(u"one.com\ntwo.com\n", 1);
    const std::string head = journal.substr(0, journal.find("begun\n") + 6);
    std::string garbled_visit = journal;
    garbled_visit[garbled_visit.find("visit,") + 8] ^= 1; // its hash no longer matches

    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"truncated in its head", journal.substr(0, journal.find("template,")), "журнал оборван"},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0garbage\n", 18), "это не журнал прогона"},
        {"another version", "quillet-run-journal 2\nlanes,1\nbegun\n",
         "журнал другой версии программы"},
        {"a domain with a slash",
         head.substr(0, head.find("domain,")) + "domain,../etc\n" +
             head.substr(head.find("domain,")),
         "домен «../etc» не может быть именем файла"},
        {"a garbled visit", garbled_visit, "запись посещения повреждена"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program next;
        next.dir.write("prog/result/run-journal.txt", c.bytes);
        next.act([&] { next.control.FindInterruptedRun(); });
        ASSERT_EQ(next.loop.error_boxes.size(), 1u);
        EXPECT_EQ(next.loop.error_boxes[0],
                  std::string("Прерванный прогон не продолжить: ") + c.why +
                      ". Он отложен в run-journal.damaged.txt; следующий прогон начнётся заново.");
        EXPECT_FALSE(next.control.has_interrupted_run());
        EXPECT_EQ(read_bytes(next.result("run-journal.damaged.txt")), c.bytes);
        next.start(u"new.com\n", 1);
        EXPECT_THAT(next.view.questions, IsEmpty());
        EXPECT_EQ(Asked(next).size(), 4u);
    }
}

TEST(RunJournalFile, ALastLineCutShortIsAVisitNotDone) {
    Program first;
    std::string journal;
    first.loop.post(5000, [&] { journal = read_bytes(first.journal()); });
    first.start(u"one.com\n", 1);
    Program next;
    next.dir.write("prog/result/run-journal.txt", journal);
    const auto whole = RunJournal::Load(next.program_dir() / "result");
    ASSERT_TRUE(whole);
    ASSERT_GE(whole->visits.size(), 2u);
    next.dir.write("prog/result/run-journal.txt", journal.substr(0, journal.size() - 10));
    const auto cut = RunJournal::Load(next.program_dir() / "result");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->visits.size(), whole->visits.size() - 1);
    EXPECT_EQ(cut->VisitsLeft(), whole->VisitsLeft() + 1);
}

} // namespace
} // namespace quillet

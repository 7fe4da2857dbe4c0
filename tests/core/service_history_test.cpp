// The pieces behind "which services work": the forms of a domain a page may
// show, the words of the history and its file.
#include "lists/domain_forms.h"
#include "store/service_database.h"
#include "store/service_history.h"
#include "store/service_record.h"
#include "support/histories.h"
#include "support/journal_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(DomainForms, CaseWwwAndBothFormsOfAnInternationalName) {
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"Example.COM", {u"example.com"}},
        {u"www.example.com", {u"example.com"}},
        {u"  example.com\t", {u"example.com"}},
        {u"пример.рф", {u"пример.рф", u"xn--e1afmkfd.xn--p1ai"}},
        {u"XN--E1AFMKFD.XN--P1AI", {u"xn--e1afmkfd.xn--p1ai", u"пример.рф"}},
        {u"WWW.Пример.РФ", {u"пример.рф", u"xn--e1afmkfd.xn--p1ai"}},
        {u"www.", {u"www."}},
        {u"", {}},
        {u"   ", {}},
    };
    for (const auto& [domain, forms] : cases)
        EXPECT_THAT(DomainForms(domain), ElementsAreArray(forms))
            << ::testing::PrintToString(domain);
}

// Every visit gets the same template, so visits built here count towards one service unless a test
// changes it.
Visit Ended(VisitOutcome outcome, int status = 0, PageShows shows = PageShows::NotAsked) {
    Visit v;
    v.service_template = u"https://s/site.ru";
    v.outcome = outcome;
    v.status = status;
    v.domain_shown = shows;
    return v;
}

TEST(ServiceHistory, WordsForWhatBecameOfAVisit) {
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Loaded, 200, PageShows::Yes)), "shown");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Loaded, 200, PageShows::No)), "not-shown");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Loaded, 200, PageShows::Unknown)), "loaded");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Loaded, 200)), "loaded");
    // An HTTP error outweighs the reading of the page: the word is http-503 even though the domain
    // was shown.
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Loaded, 503, PageShows::Yes)), "http-503");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Failed)), "failed");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Timeout)), "timeout");
    // The empty word means the visit says nothing about the service. A stopped visit is therefore
    // left out of the counts too, as the file test below shows.
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Stopped)), "");
    EXPECT_EQ(HistoryWord(Ended(VisitOutcome::Replaced)), "");
}

TEST(ServiceHistory, AServiceStopsWorkingAfterThreeVisitsThatDidNot) {
    // The words stand newest first. One "shown" or "loaded" among the three is enough to keep a
    // service working, and an HTTP error counts against it just like a failure.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"failed", "timeout", "http-404"}, true},
        {{"not-shown", "not-shown", "not-shown"}, true},
        {{"failed", "failed"}, false}, // fewer than three
        {{"failed", "failed", "shown"}, false},
        {{"loaded", "failed", "failed"}, false}, // could not be read: no proof
    };
    for (const auto& [last, stopped] : cases) {
        // Only the last words are set, so the verdict has to come from them and not from the
        // totals.
        ServiceHistory s;
        s.last = last;
        EXPECT_EQ(StoppedWorking(s), stopped) << ::testing::PrintToString(last);
    }
}

TEST(ServiceHistory, TheFileReadsBackAsItWasWritten) {
    std::vector<ServiceHistory> services;
    std::vector<Visit> visits{Ended(VisitOutcome::Failed),
                              Ended(VisitOutcome::Loaded, 200, PageShows::Yes)};
    // Quotes and a comma in the template make the csv writer escape it, and the different template
    // makes this visit a service of its own, at index 0.
    visits[0].service_template = u"https://a/?q=\"site.ru\",x";
    visits[1].requested_at = 5000;
    // The stopped visit must leave no trace: services[1] ends with 3 visits, made up of the shown
    // page, the time-out and the 404.
    visits.push_back(Ended(VisitOutcome::Stopped));
    testing::AddVisits(services, visits, 1'800'000'000, 10'000);
    testing::AddVisits(services, {Ended(VisitOutcome::Timeout), Ended(VisitOutcome::Loaded, 404)},
                       1'800'000'100, 20'000);
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[1].visits, 3u);
    // A 404 is still a loaded page, so it counts here with the shown one, while only the time-out
    // counts as failed.
    EXPECT_EQ(services[1].loaded, 2u);
    EXPECT_EQ(services[1].domain_shown, 1u);
    EXPECT_EQ(services[1].failed, 1u);
    // Newest first. Neither visit of the second call sets a request time, so the one later in the
    // vector is taken as the newer.
    EXPECT_THAT(services[1].last, ElementsAre("http-404", "timeout", "shown"));
    const std::string csv = ServicesCsv(services);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "template,visits,loaded,domain_shown,failed_or_timed_out,last_outcomes,last_visit,"
              "challenge,blocked,follow,nofollow");
    // The field is put in quotes and its inner quotes are doubled. The numbers after it are
    // visits, loaded, domain_shown and failed: 1,0,0,1.
    EXPECT_THAT(csv, ::testing::HasSubstr("\"https://a/?q=\"\"site.ru\"\",x\",1,0,0,1,failed,"));
    const auto read = ParseServicesCsv(csv);
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].service_template, services[i].service_template);
        EXPECT_EQ(read[i].visits, services[i].visits);
        EXPECT_EQ(read[i].last, services[i].last);
        EXPECT_EQ(read[i].last_visit, services[i].last_visit);
        // Only the shape is checked: date, time and a signed offset from UTC.
        EXPECT_THAT(read[i].last_visit, ::testing::MatchesRegex("20..-..-..T..:..:..[-+]..:.."));
    }
    // Text without the expected header gives an empty history instead of an exception.
    EXPECT_THAT(ParseServicesCsv("garbage"), IsEmpty());
}

// The history in result/services.sqlite: what services.csv is written from,
// taken over from the csv of a folder that has none yet, and the csv again
// where the database cannot be read.
TEST(ServiceRecord, TheHistoryLivesInItsDatabaseAndTheCsvIsWrittenFromIt) {
    testing::TempDir dir;
    const CodePage utf8("UTF-8");
    const auto good = dir.write("good.txt", "https://s/site.ru\r\nhttps://t/site.ru\r\n");
    // A folder of an earlier version: the history only as services.csv.
    std::vector<ServiceHistory> old;
    // Two failures are one short of the three that stop a service, so the time-out recorded below
    // tips it over.
    testing::AddVisits(old, {Ended(VisitOutcome::Failed), Ended(VisitOutcome::Failed)},
                       1'800'000'000, 0);
    dir.write("services.csv", ServicesCsv(old));

    ServiceRecord record;
    // There is no services.sqlite yet, so the two visits can only come from the csv.
    record.Load(dir.path());
    ASSERT_EQ(record.services().size(), 1u);
    EXPECT_EQ(record.services()[0].visits, 2u);
    testing::RecordVisits(record, {Ended(VisitOutcome::Timeout)}, 1'800'000'100, 0, dir.path(),
                          good, utf8);
    const std::string csv = testing::read_bytes(dir / "services.csv");
    EXPECT_EQ(csv, ServicesCsv(record.services()));
    // Three failures: stopped working, and left out of good-working.txt.
    EXPECT_EQ(testing::read_bytes(dir / "good-working.txt"), "https://t/site.ru\r\n");

    // Each call loads a new ServiceRecord, so the result comes from the files and not from what
    // record holds in memory.
    const auto read_back = [&] {
        ServiceRecord again;
        again.Load(dir.path());
        return ServicesCsv(again.services());
    };
    // The database, not the csv, is what the next start reads.
    dir.write("services.csv", "template,visits\n");
    // The csv now has a header and no services; had Load read it, the history would come back
    // different.
    EXPECT_EQ(read_back(), csv);
    std::filesystem::remove(dir / "services.csv");
    EXPECT_EQ(read_back(), csv);

    // A database that cannot be read, or holds what the program never
    // writes: the csv is read instead, and the next record replaces it.
    const std::string bad[] = {"UPDATE services SET visits = -1",
                               "UPDATE services SET last = 'a b c d'",
                               "UPDATE services SET failed = 'many'"};
    // A negative count, four words in the history and text in place of a number: each must make
    // the whole database unreadable, not just the one field.
    for (const auto& sql : bad) {
        SCOPED_TRACE(sql);
        const auto db = dir / "services.sqlite";
        // Shows the database was readable before the edit, so the refusal below is due to the edit
        // alone.
        ASSERT_TRUE(ReadServiceDatabase(db));
        testing::EditDatabase(db, sql);
        EXPECT_FALSE(ReadServiceDatabase(db));
        // The csv was removed above, and the fallback needs it back.
        dir.write("services.csv", csv);
        EXPECT_EQ(read_back(), csv);
        // Puts a good database back from memory, so the next round starts from a readable one.
        WriteServiceDatabase(db, record.services());
    }
    testing::WriteBytes(dir / "services.sqlite", "not a database at all");
    // SQLite may keep recent pages in the -wal file; one left over from the former database could
    // bring its content back into play.
    std::filesystem::remove(dir / "services.sqlite-wal");
    EXPECT_EQ(read_back(), csv);
    ServiceRecord after;
    // Loads the three visits from the csv, as the database is now garbage.
    after.Load(dir.path());
    testing::RecordVisits(after, {Ended(VisitOutcome::Loaded, 200)}, 1'800'000'200, 0, dir.path(),
                          good, utf8);
    // The unreadable file is set aside with its bytes intact before a new database takes its name.
    EXPECT_EQ(testing::read_bytes(dir / "services.sqlite.damaged"), "not a database at all");
    ASSERT_TRUE(ReadServiceDatabase(dir / "services.sqlite"));
    // Three visits taken over from the csv plus the one just recorded: the history went on and did
    // not start again at 1.
    EXPECT_EQ(ReadServiceDatabase(dir / "services.sqlite")->at(0).visits, 4u);
}

} // namespace
} // namespace quillet

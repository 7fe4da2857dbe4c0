// The run record and the services' tally as a long run uses them: visits
// let go once their domain is reported, counts and history as if kept.
#include "engine/run_record.h"
#include "store/service_history.h"
#include "support/histories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quillet {
namespace {

Visit Made(std::size_t domain, std::size_t service, int attempt, VisitOutcome outcome, int status,
           PageShows shows = PageShows::NotAsked) {
    Visit v;
    v.domain = domain;
    v.service = service;
    v.attempt = attempt;
    v.service_template = u"https://s" + std::u16string(1, char16_t(u'0' + service)) + u"/site.ru";
    v.outcome = outcome;
    v.status = status;
    v.domain_shown = shows;
    return v;
}

// Three domains of three services; the first try of (0, 1) fails, its
// second try loads; (2, 2) ends in a time-out with no second try made.
std::vector<Visit> ARun() {
    return {Made(0, 0, 1, VisitOutcome::Loaded, 200, PageShows::Yes),
            Made(0, 1, 1, VisitOutcome::Failed, 0),
            Made(0, 2, 1, VisitOutcome::Loaded, 404),
            Made(1, 0, 1, VisitOutcome::Loaded, 200, PageShows::No),
            Made(1, 1, 1, VisitOutcome::Loaded, 200, PageShows::Yes),
            Made(1, 2, 1, VisitOutcome::Loaded, 200),
            Made(2, 0, 1, VisitOutcome::Loaded, 503),
            Made(2, 1, 1, VisitOutcome::Loaded, 200, PageShows::Yes),
            Made(2, 2, 1, VisitOutcome::Timeout, 0),
            Made(0, 1, 2, VisitOutcome::Loaded, 200, PageShows::Yes),
            Made(2, 0, 2, VisitOutcome::Loaded, 200)};
}

bool operator==(const VisitCounts& a, const VisitCounts& b) {
    return a.opened == b.opened && a.with_domain == b.with_domain &&
           a.domain_checked == b.domain_checked && a.http_error == b.http_error &&
           a.not_opened == b.not_opened;
}

TEST(RunRecord, DomainsLetGoCountAsIfTheyWereKept) {
    RunRecord kept, released;
    for (RunRecord* record : {&kept, &released}) {
        record->Start({u"a.com", u"b.com", u"c.com"});
        for (const Visit& visit : ARun())
            record->Restored(visit, 1000);
    }
    // Domain 1 is done; domains 0 and 2 have their first tries reported
    // and wait for second tries; then 0 is done too.
    released.Release(1);
    released.ReleaseSettled(0);
    released.ReleaseSettled(2);
    // Their first tries are in the reports: only the second tries stay.
    EXPECT_EQ(released.VisitsOf(0).size(), 1u);
    EXPECT_EQ(released.VisitsOf(2).size(), 1u);
    released.Release(0);
    EXPECT_TRUE(kept.Counts() == released.Counts());
    EXPECT_EQ(released.Counts().opened, 7u);
    EXPECT_EQ(released.Counts().not_opened, 1u);
    released.Release(2);
    EXPECT_TRUE(kept.Counts() == released.Counts());
    EXPECT_TRUE(released.visits().empty());
    EXPECT_EQ(released.Ended(), kept.Ended());
}

TEST(RunRecord, AVisitLetGoTakesNoMoreWord) {
    RunRecord record;
    record.Start({u"a.com", u"b.com"});
    const VisitId gone = record.Requested(Made(0, 0, 1, VisitOutcome::Pending, 0), 0);
    const VisitId next = record.Requested(Made(1, 0, 1, VisitOutcome::Pending, 0), 0);
    record.Release(0);
    // A page of the domain let go still acts: nothing of it lands anywhere.
    record.Note(gone, u"alert");
    record.Loaded(gone, {u"https://s0/a.com", 200, PageShows::No, -1}, 100);
    record.Resolve(gone, VisitOutcome::Failed, 100);
    EXPECT_THROW(record[gone], std::out_of_range); // not held
    EXPECT_TRUE(record[next].note.empty());
    EXPECT_EQ(record[next].outcome, VisitOutcome::Pending);
    EXPECT_EQ(record.Ended(), 0u);
}

// The history a run leaves does not depend on the order its domains were
// reported in: a run with lanes ends them in any order.
// A loaded page is what its status and its reading make it; one that could
// not be read is what its status says. Its look, when it comes, makes a
// page all one colour blank only if there is nothing else to it.
TEST(RunRecord, APageIsWhatItsStatusItsReadingAndItsLookMakeIt) {
    PageSignals check;
    check.title = u"just a moment...";
    check.text = u"checking your browser before accessing the site.";
    check.text_length = static_cast<std::int32_t>(check.text.size());
    check.markers.push_back({"cloudflare challenge", MarkerRole::Check, 0.4, false});
    PageSignals linked;
    linked.title = u"a.com reviews";
    linked.text = std::u16string(900, u'x');
    linked.text_length = 900;
    linked.domain_links = 2;
    linked.nofollow_links = 2;
    PageSignals empty;
    struct Case {
        const char* name;
        int status;
        std::optional<PageSignals> signals;
        std::optional<PageLook> look;
        PageKind kind;
        DomainLink link;
    };
    const PageLook flat{0x1234, true}, drawn{0x5678, false};
    const Case cases[] = {
        {"a bot check", 503, check, drawn, PageKind::Challenge, DomainLink::None},
        {"nofollow links", 200, linked, drawn, PageKind::Content, DomainLink::NoFollow},
        {"unread, refused", 403, std::nullopt, drawn, PageKind::Blocked, DomainLink::None},
        {"unread, all one colour", 200, std::nullopt, flat, PageKind::Content, DomainLink::None},
        {"empty, all one colour", 200, empty, flat, PageKind::Blank, DomainLink::None},
        {"empty, drawn", 200, empty, drawn, PageKind::Content, DomainLink::None},
        {"text, all one colour", 200, linked, flat, PageKind::Content, DomainLink::NoFollow},
        {"empty, no look", 200, empty, std::nullopt, PageKind::Content, DomainLink::None},
    };
    for (const Case& c : cases) {
        RunRecord record;
        record.Start({u"a.com"});
        const VisitId id = record.Requested(Made(0, 0, 1, VisitOutcome::Pending, 0), 0);
        PageEnd end{u"https://s0/a.com", c.status, PageShows::No, -1};
        end.signals = c.signals;
        record.Loaded(id, end, 100, true);
        EXPECT_FALSE(record.Complete(id)) << c.name;
        EXPECT_EQ(record.LooksOwed(0), 1u) << c.name;
        record.Looked(id, c.look);
        EXPECT_TRUE(record.Complete(id)) << c.name;
        EXPECT_EQ(record[id].page, c.kind) << c.name;
        EXPECT_EQ(record[id].link, c.link) << c.name;
        EXPECT_EQ(record[id].look, c.look ? std::optional(c.look->fingerprint) : std::nullopt)
            << c.name;
    }
}

TEST(ServiceTally, TheHistoryIsTheRunsWhateverOrderItsDomainsEnd) {
    std::vector<ServiceHistory> before(1);
    before[0].service_template = u"https://s2/site.ru";
    before[0].visits = 5;
    before[0].last = {"shown", "failed", "shown"};
    std::vector<Visit> visits = ARun();
    for (Visit& v : visits)
        v.requested_at = static_cast<std::uint32_t>(1000 * (v.domain * 10 + v.service));
    std::vector<ServiceHistory> in_order = before;
    testing::AddVisits(in_order, visits, 1'800'000'000, 60'000);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), random);
        ServiceTally tally;
        for (const std::size_t d : order) {
            std::vector<Visit> of_domain;
            std::copy_if(visits.begin(), visits.end(), std::back_inserter(of_domain),
                         [&](const Visit& v) { return v.domain == d; });
            std::shuffle(of_domain.begin(), of_domain.end(), random);
            tally.Add(of_domain);
        }
        std::vector<ServiceHistory> history = before;
        tally.AddTo(history, 1'800'000'000, 60'000);
        EXPECT_EQ(ServicesCsv(history), ServicesCsv(in_order));
    }
    // s0 and s1 are new, after s2, in the order the run first told of them.
    ASSERT_EQ(in_order.size(), 3u);
    EXPECT_EQ(in_order[1].service_template, u"https://s0/site.ru");
    EXPECT_EQ(in_order[0].last, (std::vector<std::string>{"timeout", "loaded", "http-404"}));
}

} // namespace
} // namespace quillet

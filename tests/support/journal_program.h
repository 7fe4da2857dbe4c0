// The program with its folder, as many times as a test of a run's journal
// starts it: a multi-site run over a list of four services, one of which
// fails for a second try, and the journal as a kill leaves it.
#pragma once

#include "store/run_journal.h"
#include "support/journal_files.h"
#include "support/result_files.h"
#include "support/run_fixture.h"

#include <map>
#include <set>
#include <string>

namespace quillet::testing {

inline constexpr const char* kFourServices = "https://a/site.ru\r\nhttps://b/?q=site.ru\r\n"
                                             "https://c/x/site.ru\r\nhttps://d/site.ru/y\r\n";

struct Program : RunFixture {
    using RunFixture::act, RunFixture::all_requests, RunFixture::browser, RunFixture::control,
        RunFixture::desktop, RunFixture::dir, RunFixture::loop, RunFixture::program_dir,
        RunFixture::result, RunFixture::view, RunFixture::write_list;

    explicit Program(const std::string& good_txt = kFourServices) {
        write_list("good.txt", good_txt);
        control.LoadServiceList();
        view.Edit2 = std::u16string(u"2");
        // A page that fails, for second tries in the journal.
        browser.statuses[u"https://c/x/two.com"] = 503;
    }
    void TestBody() override {}

    void start(const std::u16string& domains, std::size_t lane_count) {
        act([&] { control.StartMultiSiteRun(MultiSiteOrderOf(domains, lane_count)); });
    }
    void continue_run() {
        act([&] { control.ContinueMultiSiteRun(); });
    }
    std::filesystem::path journal() const { return result("run-journal.sqlite"); }
    // The journal as a kill at this moment leaves it.
    JournalCopy journal_now() const { return JournalCopy::Of(journal()); }
    // The journal a kill left, found by the next start.
    void found(const JournalCopy& journal) const { journal.WriteTo(this->journal()); }
    SavedRun load() const { return *RunJournal::Load(program_dir() / "result"); }

    std::map<std::string, std::string> results() const {
        return ResultFiles(program_dir() / "result");
    }
};

// The pages a program asked for.
inline std::multiset<std::u16string> Asked(const Program& program) {
    std::multiset<std::u16string> asked;
    for (const auto& r : program.all_requests())
        asked.insert(r.url);
    return asked;
}

// The addresses of the visits a journal holds as done.
inline std::multiset<std::u16string> Done(const SavedRun& run) {
    std::multiset<std::u16string> done;
    for (const Visit& v : run.visits)
        done.insert(v.address);
    return done;
}

} // namespace quillet::testing

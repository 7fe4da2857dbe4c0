// What a run leaves in result/, apart from the run that makes it: the
// journal it keeps as it goes, each domain's visits report and report page,
// what the services did, the services' history once it ends, and the first
// error of a file that could not be written. The multi-site run and the
// merge of a run's shards write through it.
#pragma once

#include "base/error.h"
#include "engine/visit.h"
#include "lists/code_page.h"
#include "lists/string_list.h"
#include "store/run_journal.h"
#include "store/service_history.h"
#include "store/service_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

class RunResults {
public:
    // `wall_clock`: seconds since 1970 now. `await_pictures` returns once
    // the pictures asked for a folder of thumbs/ are on disk, or given up.
    RunResults(
        std::filesystem::path result_dir, std::function<std::int64_t()> wall_clock,
        std::function<void(const std::filesystem::path&)> await_pictures =
            [](const std::filesystem::path&) {});

    const std::filesystem::path& result_dir() const { return result_dir_; }

    // A new run: no error, nothing tallied.
    void Start();

    // The run's journal, on disk as it goes (see RunJournal).
    RunJournal& journal() { return journal_; }

    // A domain's visits, in run order, as its visits report and its report
    // page. With `after_first_tries` its first tries were reported before,
    // and these follow them in the report. `templates` is the list visited.
    // Throws the create error.
    void Report(const std::u16string& domain, const std::vector<Visit>& visits,
                const StringList& templates, bool after_first_tries = false);
    // What visits say of the services, for the history at the run's end.
    void Tally(const std::vector<Visit>& visits) { tally_.Add(visits); }
    const ServiceTally& tally() const { return tally_; }

    // The run's visits into the services' history: services.csv,
    // good-working.txt from `good_txt`, then services.html, whose squares
    // link to the reports of `domains` (the run's, by place). `tick_now` is
    // the loop's tick now; `merged` names a merged run (see ServiceRecord).
    // Throws the create error of a file it cannot write.
    void RecordServices(ServiceRecord& services, const std::vector<std::u16string>& domains,
                        const std::filesystem::path& good_txt, const CodePage& code_page,
                        std::uint32_t tick_now, const std::string& merged = {});

    // Runs a write into result/; its error, if it fails, is kept as the
    // run's first error unless one came before, and returned.
    std::optional<Error> Keep(const std::function<void()>& write);
    const std::optional<Error>& first_error() const { return first_error_; }

private:
    std::filesystem::path result_dir_;
    std::function<std::int64_t()> wall_clock_;
    std::function<void(const std::filesystem::path&)> await_pictures_;
    RunJournal journal_;
    ServiceTally tally_;
    std::optional<Error> first_error_;
};

} // namespace quillet

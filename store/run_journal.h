// A multi-site run kept on disk while it goes on, so that it can be
// continued after the program was closed, killed or the machine went down:
// result/run-journal.sqlite, a row added at the end of every visit.
#pragma once

#include "base/error.h"
#include "base/sqlite_file.h"
#include "engine/shard_plan.h"
#include "engine/visit.h"
#include "store/saved_run.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// A journal that cannot be read as one: its reason, for the user.
class DamagedJournal : public Error {
public:
    using Error::Error;
};

class RunJournal {
public:
    static std::filesystem::path File(const std::filesystem::path& result_dir);

    // The run the journal in `result_dir` holds; nothing where there is
    // none. Throws DamagedJournal for one that is not a journal, of another
    // version, or whose head does not read (a domain no file may be named
    // after among them). Visits from the first row that does not read on,
    // whether for a value the program never writes or for a damaged record,
    // page or index, are not done: SavedRun::unreadable counts them. A
    // journal that cannot be read now (a full disk) throws its Error, and
    // stays.
    static std::optional<SavedRun> Load(const std::filesystem::path& result_dir);
    // The same of a journal file of any name (a finished shard's).
    static std::optional<SavedRun> Read(const std::filesystem::path& file);
    // A damaged journal goes aside, not away: the name it has then.
    static std::string PutAside(const std::filesystem::path& result_dir);
    static void Remove(const std::filesystem::path& result_dir);

    // A shard's run that ended keeps its journal for the merge, under the
    // name ShardRecord gives, with the time it ended. Throws the create
    // error.
    static void Conclude(const std::filesystem::path& result_dir, std::int64_t wall_now);
    static std::filesystem::path ShardRecord(const std::filesystem::path& result_dir);

    RunJournal();
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // A new run's journal, replacing any earlier one; its head is written
    // whole or not at all. Throws the create error.
    void Begin(const std::filesystem::path& result_dir, const SavedRun& run);
    // Goes on with the journal of a run being continued: made anew from
    // `run`, its head and the visits read, and renamed over the one it was
    // read from once it is on disk. One with rows that did not read is set
    // aside as run-journal.damaged.sqlite. Throws the create error; the
    // journal then stays as it was.
    void Reopen(const std::filesystem::path& result_dir, const SavedRun& run);
    // One more visit that ended, on disk before this returns. Throws the
    // create error (a full disk): the journal then holds what it held.
    void Append(const Visit& visit);
    void Close();

private:
    void Open(const std::filesystem::path& file, bool create);

    std::unique_ptr<SqliteFile> file_;
    std::unique_ptr<Statement> insert_;
};

} // namespace quillet

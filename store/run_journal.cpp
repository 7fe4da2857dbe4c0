#include "store/run_journal.h"

#include "store/journal_format.h"

#include "base/file_errors.h"
#include "base/utf.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "texts/run_texts.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace quillet {

using namespace journal_format;

std::filesystem::path RunJournal::File(const std::filesystem::path& result_dir) {
    return result_dir / kName;
}

std::string RunJournal::PutAside(const std::filesystem::path& result_dir) {
    std::error_code ec;
    if (std::filesystem::exists(result_dir / kTextName, ec)) {
        std::filesystem::rename(result_dir / kTextName, result_dir / kTextAsideName, ec);
        return kTextAsideName;
    }
    SqliteFile::Remove(result_dir / kAsideName);
    SqliteFile::Rename(File(result_dir), result_dir / kAsideName);
    return kAsideName;
}

void RunJournal::Remove(const std::filesystem::path& result_dir) {
    SqliteFile::Remove(File(result_dir));
}

std::filesystem::path RunJournal::ShardRecord(const std::filesystem::path& result_dir) {
    return result_dir / kShardRecordName;
}

void RunJournal::Conclude(const std::filesystem::path& result_dir, std::int64_t wall_now) {
    {
        SqliteFile file(File(result_dir), false);
        Statement(file, "UPDATE shard SET ended = ?").Bind(1, wall_now).Run();
        // Into the database itself: the record is one file from now on.
        file.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    SqliteFile::Remove(ShardRecord(result_dir));
    SqliteFile::Rename(File(result_dir), ShardRecord(result_dir));
    std::error_code ec;
    if (!std::filesystem::exists(ShardRecord(result_dir), ec))
        throw create_error(ShardRecord(result_dir), ec ? ec.value() : EIO);
}

RunJournal::RunJournal() = default;

RunJournal::~RunJournal() {
    Close();
}

void RunJournal::Close() {
    insert_.reset();
    file_.reset();
}

void RunJournal::Open(const std::filesystem::path& file, bool create) {
    Close();
    file_ = std::make_unique<SqliteFile>(file, create);
    // Each visit is a transaction of its own, on disk when it commits; the
    // log makes it one write, and a torn one is rolled back when read.
    file_->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
}

void RunJournal::Begin(const std::filesystem::path& result_dir, const SavedRun& run) {
    Close();
    Remove(result_dir);
    if (run.shard)
        SqliteFile::Remove(ShardRecord(result_dir)); // the shard's last run
    try {
        Open(File(result_dir), true);
        file_->Execute("BEGIN");
        file_->Execute(kSchema);
        file_->Execute(("PRAGMA application_id=" + std::to_string(kApplicationId) +
                        "; PRAGMA user_version=" + std::to_string(kVersion))
                           .c_str());
        Statement(*file_, "INSERT INTO head VALUES (?, ?, ?)")
            .Bind(1, static_cast<std::int64_t>(run.lanes))
            .Bind(2, to_utf8(run.pause))
            .Bind(3, run.list_fingerprint)
            .Run();
        Statement domain(*file_, "INSERT INTO domains VALUES (?, ?)");
        for (std::size_t d = 0; d < run.domains.size(); ++d)
            domain.Bind(1, static_cast<std::int64_t>(d)).Bind(2, to_utf8(run.domains[d])).Run();
        Statement place(*file_, "INSERT INTO templates VALUES (?, ?)");
        for (std::size_t s = 0; s < run.templates.Count(); ++s)
            place.Bind(1, static_cast<std::int64_t>(s)).Bind(2, to_utf8(run.templates[s])).Run();
        if (run.shard) {
            file_->Execute(kShardSchema);
            Statement(*file_, "INSERT INTO shard VALUES (?, ?, ?, NULL)")
                .Bind(1, static_cast<std::int64_t>(run.shard->index))
                .Bind(2, static_cast<std::int64_t>(run.shard->count))
                .Bind(3, DomainsFingerprint(run.domains))
                .Run();
        }
        file_->Execute("COMMIT");
        // The head into the database itself: a log torn later costs visits,
        // never the run.
        file_->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const Error&) {
        Close();
        Remove(result_dir);
        throw;
    }
    insert_ = std::make_unique<Statement>(*file_, kInsertVisit);
}

void RunJournal::Reopen(const std::filesystem::path& result_dir, const SavedRun& run) {
    Open(File(result_dir), false);
    Statement(*file_, "DELETE FROM visits WHERE id > ?").Bind(1, run.last_row).Run();
    insert_ = std::make_unique<Statement>(*file_, kInsertVisit);
}

void RunJournal::Append(const Visit& v) {
    if (!insert_)
        return;
    insert_->Bind(1, static_cast<std::int64_t>(v.domain))
        .Bind(2, static_cast<std::int64_t>(v.service))
        .Bind(3, std::int64_t{v.attempt})
        .Bind(4, std::string_view(OutcomeName(v.outcome)))
        .Bind(5, std::int64_t{v.status})
        .Bind(6, v.seconds)
        .Bind(7, to_utf8(v.error))
        .Bind(8, to_utf8(v.note))
        .Bind(9, std::string_view(DomainShownName(v.domain_shown)))
        .Bind(10, std::int64_t{v.retry_after})
        .Bind(11, to_utf8(v.service_template))
        .Bind(12, to_utf8(v.address))
        .Run();
}

} // namespace quillet

#include "store/run_journal.h"

#include "store/journal_format.h"

#include "base/atomic_file.h"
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
    SqliteFile::Remove(result_dir / kFreshName); // a continue's, left by a break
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

namespace {

// The head of `run` into a new journal, in the transaction open there: its
// schema and marks, lanes, pause, list, domains, services and shard.
void WriteHead(SqliteFile& file, const SavedRun& run) {
    file.Execute(kSchema);
    file.Execute(("PRAGMA application_id=" + std::to_string(kApplicationId) +
                  "; PRAGMA user_version=" + std::to_string(kVersion))
                     .c_str());
    Statement(file, "INSERT INTO head VALUES (?, ?, ?)")
        .Bind(1, static_cast<std::int64_t>(run.lanes))
        .Bind(2, to_utf8(run.pause))
        .Bind(3, run.list_fingerprint)
        .Run();
    Statement domain(file, "INSERT INTO domains VALUES (?, ?)");
    for (std::size_t d = 0; d < run.domains.size(); ++d)
        domain.Bind(1, static_cast<std::int64_t>(d)).Bind(2, to_utf8(run.domains[d])).Run();
    Statement place(file, "INSERT INTO templates VALUES (?, ?)");
    for (std::size_t s = 0; s < run.templates.Count(); ++s)
        place.Bind(1, static_cast<std::int64_t>(s)).Bind(2, to_utf8(run.templates[s])).Run();
    if (run.shard) {
        file.Execute(kShardSchema);
        Statement(file, "INSERT INTO shard VALUES (?, ?, ?, NULLIF(?, 0))")
            .Bind(1, static_cast<std::int64_t>(run.shard->index))
            .Bind(2, static_cast<std::int64_t>(run.shard->count))
            .Bind(3, DomainsFingerprint(run.domains))
            .Bind(4, run.ended)
            .Run();
    }
}

void Put(Statement& insert, const Visit& v) {
    insert.Bind(1, static_cast<std::int64_t>(v.domain))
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
        .Bind(13, LookName(v.look))
        .Bind(14, std::string_view(v.page ? PageKindName(*v.page) : ""))
        .Bind(15, std::string_view(DomainLinkName(v.link)))
        .Bind(16, v.proxy)
        .Run();
}

// A run's head and visits as a journal of their own, whole in its file
// once this returns: each row read back from the journal it replaces, none
// of those that did not read.
void WriteWhole(SqliteFile& file, const SavedRun& run) {
    file.Execute("BEGIN");
    WriteHead(file, run);
    Statement insert(file, kInsertVisit);
    for (const Visit& visit : run.visits)
        Put(insert, visit);
    file.Execute("COMMIT");
    file.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// A database's log, emptied by a checkpoint and its connection closed:
// gone, so that no other file at the name is ever read with it.
void RemoveEmptyLog(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ec);
}

// The journal's log into its file: the file alone is then the journal
// whole, and the new one can take its name without a log of the old one
// beside it.
void Fold(const std::filesystem::path& journal) {
    std::error_code ec;
    if (std::filesystem::file_size(journal.string() + "-wal", ec) > 0 && !ec) {
        SqliteFile file(journal, false);
        Statement checkpoint(file, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (checkpoint.Step() && checkpoint.Int(0) != 0)
            throw create_error(journal, EBUSY); // another program has it open
    }
    RemoveEmptyLog(journal);
}

// The damaged journal kept for whoever wants to look: a second name of the
// file, or a copy where the file system has none. Without it the run goes
// on all the same.
void KeepAside(const std::filesystem::path& journal, const std::filesystem::path& aside) {
    SqliteFile::Remove(aside);
    std::error_code ec;
    std::filesystem::create_hard_link(journal, aside, ec);
    if (ec)
        std::filesystem::copy_file(journal, aside, ec);
}

} // namespace

void RunJournal::Begin(const std::filesystem::path& result_dir, const SavedRun& run) {
    Close();
    Remove(result_dir);
    if (run.shard)
        SqliteFile::Remove(ShardRecord(result_dir)); // the shard's last run
    try {
        Open(File(result_dir), true);
        file_->Execute("BEGIN");
        WriteHead(*file_, run);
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
    Close();
    const std::filesystem::path journal = File(result_dir), fresh = result_dir / kFreshName;
    // Made anew beside the journal, on disk before it takes the journal's
    // name: a break at any moment leaves the one or the other whole.
    Fold(journal);
    SqliteFile::Remove(fresh);
    try {
        Open(fresh, true);
        WriteWhole(*file_, run);
        Close();
        RemoveEmptyLog(fresh);
        if (!FlushFile(fresh))
            throw create_error(fresh, errno);
    } catch (const Error&) {
        Close();
        SqliteFile::Remove(fresh);
        throw;
    }
    if (run.unreadable > 0)
        KeepAside(journal, result_dir / kAsideName);
    std::error_code ec;
    std::filesystem::rename(fresh, journal, ec);
    if (ec) {
        SqliteFile::Remove(fresh);
        throw create_error(journal, ec.value());
    }
    if (!FlushFolder(result_dir))
        throw create_error(journal, errno);
    Open(journal, false);
    insert_ = std::make_unique<Statement>(*file_, kInsertVisit);
}

void RunJournal::Append(const Visit& v) {
    if (insert_)
        Put(*insert_, v);
}

} // namespace quillet

#include "base/sqlite_file.h"

#include "base/file_errors.h"

#include <cerrno>

namespace quillet {

Statement::Statement(SqliteFile& file, const char* sql) : file_(file) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(file.get(), sql, -1, &stmt, nullptr) != SQLITE_OK)
        file.Fail();
    stmt_.reset(stmt);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK)
        file_.Fail();
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    if (sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK)
        file_.Fail();
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        file_.Fail();
    return *this;
}

bool Statement::Step() {
    switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        sqlite3_reset(stmt_.get()); // a failed write is rolled back, and said by the file
        file_.Fail();
    }
}

void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_.get(), column);
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

namespace {

sqlite3* OpenDatabase(const std::filesystem::path& file, bool create, bool reading) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        const int system = db ? sqlite3_system_errno(db) : 0;
        const int errnum = system ? system : code == SQLITE_CANTOPEN ? ENOENT : EIO;
        sqlite3_close_v2(db);
        // Opening reads the file's header: a file there that fails as it
        // is read is one that cannot be read.
        if (reading && (code & 0xff) == SQLITE_IOERR)
            throw read_error(file, errnum);
        throw create ? create_error(file, errnum) : open_error(file, errnum);
    }
    // A file found on disk is data, never code: no triggers or views of its
    // own run.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, 2000);
    return db;
}

} // namespace

SqliteFile::SqliteFile(std::filesystem::path file, bool create)
    : path_(std::move(file)), db_(OpenDatabase(path_, create, false)) {
    // Nothing a file holds can reach around SQLite's own checks.
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

SqliteFile::SqliteFile(std::filesystem::path file, ToRead)
    : path_(std::move(file)), db_(OpenDatabase(path_, false, true)), reading_(true) {
    // The schema "writable" is what makes SQLite read a file with fewer
    // pages than its header counts, the missing ones failing as they are
    // reached; no statement may write, so nothing is ever written through it.
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
    Execute("PRAGMA query_only=ON");
}

void SqliteFile::Execute(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

std::int64_t SqliteFile::Number(const char* sql) {
    Statement query(*this, sql);
    return query.Step() && query.Type(0) == SQLITE_INTEGER ? query.Int(0) : -1;
}

bool SqliteFile::HasTable(std::string_view name) {
    Statement query(*this, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
    query.Bind(1, name);
    return query.Step() && query.Int(0) > 0;
}

namespace {

// Why the last call failed: a reason with the system's error number where
// the disk or the system is at fault, and whether opening the file was.
struct Failure {
    bool opening = false;
    std::string reason;
    int errnum = 0;
};

Failure FailureOf(sqlite3* db) {
    const int system = sqlite3_system_errno(db);
    const int code = sqlite3_extended_errcode(db);
    const auto of_system = [](int errnum) {
        return Failure{false, system_error_text(errnum), errnum};
    };
    // A file shorter than it says it is: what it holds.
    if (code == SQLITE_IOERR_SHORT_READ)
        return {false, sqlite3_errmsg(db), 0};
    if (code == SQLITE_IOERR_READ || (code & 0xff) == SQLITE_CANTOPEN) {
        Failure failure = of_system(system ? system : EIO);
        failure.opening = true;
        return failure;
    }
    switch (code & 0xff) {
    case SQLITE_FULL:
        return of_system(ENOSPC);
    // The file could not be read or written now: the system's reason.
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        if (system)
            return of_system(system);
        return {false, sqlite3_errmsg(db), EIO};
    // What the file holds: not a database, not the one asked for, or a
    // record that claims more memory than there is.
    default:
        return {false, sqlite3_errmsg(db), 0};
    }
}

} // namespace

void SqliteFile::Fail() const {
    const Failure failure = FailureOf(db_.get());
    if (reading_)
        throw read_error(path_, failure.reason, failure.errnum);
    if (failure.opening)
        throw open_error(path_, failure.errnum);
    throw create_error(path_, failure.reason, failure.errnum);
}

void SqliteFile::Remove(const std::filesystem::path& file) {
    std::error_code ec;
    // The database first: a log left alone is never read (a new database at
    // the name removes it first), a database left alone would be.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ec);
}

void SqliteFile::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // The log first: a database found without its log is an older state of
    // itself, never a torn one.
    std::filesystem::rename(from.string() + "-wal", to.string() + "-wal", ec);
    std::filesystem::remove(from.string() + "-shm", ec);
    std::filesystem::rename(from, to, ec);
}

} // namespace quillet

// A run's journal on disk as a test sees it: copied at a moment (what a kill
// leaves), put into another program's folder, torn, or edited by hand.
#pragma once

#include "support/temp_dir.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quillet::testing {

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The database and its write-ahead log, as bytes.
struct JournalCopy {
    std::string db, wal;

    static JournalCopy Of(const std::filesystem::path& file) {
        return {read_bytes(file), read_bytes(file.string() + "-wal")};
    }
    bool empty() const { return db.empty() && wal.empty(); }
    void WriteTo(const std::filesystem::path& file) const {
        std::filesystem::remove(file.string() + "-wal");
        std::filesystem::remove(file.string() + "-shm");
        WriteBytes(file, db);
        if (!wal.empty())
            WriteBytes(file.string() + "-wal", wal);
    }
    // The log cut short `bytes` before its end, as a power cut leaves the
    // commit being written.
    JournalCopy TornBy(std::size_t bytes) const {
        JournalCopy torn = *this;
        torn.wal.resize(wal.size() - std::min(bytes, wal.size()));
        return torn;
    }
    // The log folded into the database, as a checkpoint leaves it: the file
    // alone is the journal, every page of it where a test can damage it.
    JournalCopy Folded() const;
};

// Runs `sql` on the database at `file`, as someone editing it by hand.
inline void EditDatabase(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << message;
}

// The number a query on the database at `file` gives; -1 where it gives
// none. Opened with `flags` (read-only for a file a program writes).
inline long long QueryNumber(const std::filesystem::path& file, const std::string& sql,
                             int flags = SQLITE_OPEN_READWRITE) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return n;
}

// Waits until the journal at `file`, which a running program writes, holds
// `rows` visits; false if it does not within ten seconds. It only reads.
inline bool AwaitVisitRows(const std::filesystem::path& file, long long rows) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const long long n = QueryNumber(file, "SELECT count(*) FROM visits", SQLITE_OPEN_READONLY);
        if (n >= rows)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The text a query on the database at `file` gives ("ok" of an integrity
// check).
inline std::string QueryText(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string text = "(no answer)";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return text;
}

// The number a query gives on a copy of a journal.
inline long long QueryNumberOf(const JournalCopy& journal, const std::string& sql) {
    TempDir copy;
    journal.WriteTo(copy / "journal.sqlite");
    return QueryNumber(copy / "journal.sqlite", sql);
}

inline JournalCopy JournalCopy::Folded() const {
    TempDir dir;
    WriteTo(dir / "journal.sqlite");
    EditDatabase(dir / "journal.sqlite", "PRAGMA wal_checkpoint(TRUNCATE)");
    return {read_bytes(dir / "journal.sqlite"), ""};
}

} // namespace quillet::testing

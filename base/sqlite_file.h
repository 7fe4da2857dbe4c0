// An SQLite database file, kept the way the program keeps every record it
// must not lose: write-ahead log, each commit on disk before it returns.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillet {

class SqliteFile;

// A prepared statement, finalized with its owner.
class Statement {
public:
    Statement(SqliteFile& file, const char* sql);

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, double value);
    Statement& Bind(int index, std::string_view text);
    // True while it gives rows; false when done. Throws the file's error.
    bool Step();
    // Runs it to its end and makes it ready for new values.
    void Run();
    void Reset();

    int Type(int column) const { return sqlite3_column_type(stmt_.get(), column); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
    double Real(int column) const { return sqlite3_column_double(stmt_.get(), column); }
    std::string Text(int column) const;

private:
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    SqliteFile& file_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class SqliteFile {
public:
    // Opens `file`, made first where `create`. A file that is not a database
    // is found at the first statement. Throws the open or create error.
    SqliteFile(std::filesystem::path file, bool create);

    // Opened only to read a file that may be damaged: nothing is written to
    // it, and one shorter than its header says (a copy cut short) gives the
    // pages it has, where SQLite would refuse it whole. What fails then is
    // told as a failure to read it.
    struct ToRead {};
    SqliteFile(std::filesystem::path file, ToRead);

    // Statements without values, one after another. Throws the error.
    void Execute(const char* sql);
    // The whole number a query's first row begins with; -1 where it gives
    // none.
    std::int64_t Number(const char* sql);
    // A table of that name is in the database (one that later versions
    // added, say).
    bool HasTable(std::string_view name);
    const std::filesystem::path& path() const { return path_; }
    sqlite3* get() const { return db_.get(); }

    // The error of the last call, as the user reads it: the file and the
    // reason. One of the disk or the system (a full disk, a file that cannot
    // be opened now) carries an error number; one of what the file holds
    // (not a database, no such table) carries none.
    [[noreturn]] void Fail() const;

    // Removes the database with the files SQLite keeps beside it: its
    // write-ahead log and that log's index.
    static void Remove(const std::filesystem::path& file);
    // Renames the database with its write-ahead log, which go together.
    static void Rename(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::filesystem::path path_;
    std::unique_ptr<sqlite3, Close> db_;
    bool reading_ = false;
};

} // namespace quillet

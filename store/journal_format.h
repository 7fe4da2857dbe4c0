// How a run's journal is laid out on disk: its names, its schema and its
// marks. For the journal's own reading and writing, nobody else.
#pragma once

#include <cstdint>

namespace quillet::journal_format {

inline constexpr const char* kName = "run-journal.sqlite";
inline constexpr const char* kAsideName = "run-journal.damaged.sqlite";
// A continued run's journal made anew, beside the one it replaces.
inline constexpr const char* kFreshName = "run-journal.new.sqlite";
// A shard's journal once it has ended: what the merge reads.
inline constexpr const char* kShardRecordName = "shard.sqlite";
// The journal of the program's first versions, a text file: told, and put
// aside as a damaged one is.
inline constexpr const char* kTextName = "run-journal.txt";
inline constexpr const char* kTextAsideName = "run-journal.damaged.txt";
// "Qjnl": what tells a journal from any other database.
inline constexpr std::int64_t kApplicationId = 0x516a6e6c;
// Version 3 added a page's look, kind, link to the domain and the proxy it
// came through; a journal of version 2 reads with none of them.
inline constexpr std::int64_t kVersion = 3;
inline constexpr std::int64_t kEarliestVersion = 2;

inline constexpr const char* kSchema = R"(
CREATE TABLE head(lanes INTEGER NOT NULL, pause TEXT NOT NULL, list TEXT NOT NULL);
CREATE TABLE domains(place INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE templates(place INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE visits(
    id INTEGER PRIMARY KEY, domain INTEGER, service INTEGER, attempt INTEGER,
    outcome TEXT, status INTEGER, seconds REAL, error TEXT, note TEXT,
    domain_shown TEXT, retry_after INTEGER, template TEXT, address TEXT,
    look TEXT, page TEXT, link TEXT, proxy TEXT);
)";

// Only in a shard's journal: which shard, of the run over which domains.
inline constexpr const char* kShardSchema = R"(
CREATE TABLE shard(place INTEGER NOT NULL, count INTEGER NOT NULL, domains TEXT NOT NULL,
                   ended INTEGER);
)";

inline constexpr const char* kInsertVisit =
    "INSERT INTO visits VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace quillet::journal_format

// Reading an interrupted run back: a real journal damaged as a failing disk
// or a bad copy damages one (bytes changed inside its pages, a page of
// zeros, a page written over another, the file cut off in the middle of a
// page), or any bytes, as result/run-journal.sqlite, through the journal's
// reading, the restoring of its visits into the record and the schedule, to
// what is left. Whatever the file holds, the program neither fails nor
// leaves a pair of the run unvisited, the visits it makes are the ones it
// said were left, and every row before the first that SQLite does not give
// back is kept: the visits read are those read from a sound copy of the
// rows that plain SQLite gives back one by one.
#include "store/run_journal.h"
#include "base/error.h"
#include "base/utf.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "fuzz_support.h"
#include "store/journal_format.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using namespace quillet;

void GoOn(const SavedRun& run) {
    RunRecord record;
    record.Start(run.domains);
    VisitSchedule schedule(run.domains.size(), run.templates, true);
    schedule.SetHosts(AddressHosts(run.domains));
    if (run.shard)
        KeepToShard(schedule, run.domains, run.templates, *run.shard);
    run.RestoreInto(record, schedule, 0);
    // The rest, each page loading at once.
    std::uint32_t now = 0;
    std::size_t made = 0;
    const std::size_t left = run.VisitsLeft();
    // As the lanes go: a take first, which brings the schedule up to date.
    for (;;) {
        const auto taken = schedule.Take(now);
        if (!taken) {
            if (schedule.AllTaken())
                break;
            const auto wait = schedule.NextChance(now);
            if (!wait)
                fuzz::mismatch("pairs are left, and none will ever go");
            now += static_cast<std::uint32_t>(*wait);
            continue;
        }
        Visit visit;
        visit.domain = taken->pair.domain;
        visit.service = taken->pair.service;
        visit.attempt = taken->pair.attempt;
        visit.service_template = taken->service_template;
        const VisitId id = record.Requested(visit, now);
        PageEnd end;
        end.status = 200;
        record.Loaded(id, end, now + 1);
        schedule.Done(taken->pair, &record[id], now + 1);
        now += 2;
        if (++made > left)
            fuzz::mismatch("more visits made than were left");
    }
    if (made != left)
        fuzz::mismatch("fewer visits made than were left");
    for (std::size_t d = 0; d < run.domains.size(); ++d)
        if (!schedule.Finished(d))
            fuzz::mismatch("a domain left unfinished");
}

// ---- Damage as a disk or a copy does it, page by page

// The page size a database's header says, or 0 where the bytes are none.
std::size_t PageSizeOf(const std::uint8_t* data, std::size_t size) {
    if (size < 100 || std::memcmp(data, "SQLite format 3", 16) != 0)
        return 0;
    const std::size_t page = std::size_t{data[16]} << 8 | data[17];
    const std::size_t real = page == 1 ? 65536 : page;
    return real >= 512 && (real & (real - 1)) == 0 && real <= size ? real : 0;
}

// A page's own bytes mutated: its b-tree header and cell pointers most often
// (its first bytes, after the file's header on the first page), anywhere in
// it otherwise.
void ChangeBytes(std::uint8_t* page, std::size_t size, std::size_t header,
                 std::minstd_rand& random) {
    const std::size_t changes = 1 + random() % 4;
    for (std::size_t i = 0; i < changes; ++i) {
        const std::size_t at = random() % 2 ? header + random() % 24 : random() % size;
        switch (random() % 3) {
        case 0:
            page[at % size] = static_cast<std::uint8_t>(random());
            break;
        case 1:
            page[at % size] ^= static_cast<std::uint8_t>(1u << random() % 8);
            break;
        default:
            page[at % size] = static_cast<std::uint8_t>(page[at % size] + 1 + random() % 3);
        }
    }
}

std::size_t DamagePages(std::uint8_t* data, std::size_t size, std::size_t page_size,
                        std::minstd_rand& random) {
    const std::size_t pages = size / page_size;
    // The first page is the file's header and its schema: damaged less often.
    const std::size_t page = random() % 4 ? 1 + random() % std::max<std::size_t>(pages - 1, 1) : 0;
    std::uint8_t* at = data + std::min(page, pages - 1) * page_size;
    switch (random() % 5) {
    case 0:
        std::memset(at, 0, page_size); // a page of zeros
        return size;
    case 1: // cut off in the middle of a page
        return std::max<std::size_t>(1, static_cast<std::size_t>(at - data) + random() % page_size);
    case 2: // a page written over another
        std::memcpy(at, data + random() % pages * page_size, page_size);
        return size;
    case 3: { // the fuzzer's own mutations, within one page
        std::vector<std::uint8_t> copy(at, at + page_size);
        const std::size_t n = LLVMFuzzerMutate(copy.data(), page_size, page_size);
        std::memcpy(at, copy.data(), std::min(n, page_size));
        return size;
    }
    default:
        ChangeBytes(at, page_size, at == data ? 100 : 0, random);
        return size;
    }
}

// ---- What plain SQLite gives back

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
struct FreeValue {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Query = std::unique_ptr<sqlite3_stmt, Finalize>;
using Row = std::vector<std::unique_ptr<sqlite3_value, FreeValue>>;

Db OpenDb(const std::filesystem::path& file, int flags) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    Db owned(db);
    return code == SQLITE_OK ? std::move(owned) : nullptr;
}

Query Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    return Query(stmt);
}

// Opened as the program opens a journal to read it: a file shorter than its
// header says is read as far as its pages go.
Db OpenToRead(const std::filesystem::path& file) {
    Db db = OpenDb(file, SQLITE_OPEN_READWRITE);
    if (db) {
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
        sqlite3_exec(db.get(), "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
    }
    return db;
}

// The journal's version as its file says; 0 where that does not read.
std::int64_t VersionOf(sqlite3* db) {
    const Query query = Prepare(db, "PRAGMA user_version");
    return query && sqlite3_step(query.get()) == SQLITE_ROW ? sqlite3_column_int64(query.get(), 0)
                                                            : 0;
}

// A visit's columns in a journal of `version`: version 3 added the last four.
int VisitColumns(std::int64_t version) {
    return version >= 3 ? 16 : 12;
}

std::string VisitById(std::int64_t version) {
    return std::string("SELECT domain, service, attempt, outcome, status, seconds, error, note, "
                       "domain_shown, retry_after, template, address") +
           (version >= 3 ? ", look, page, link, proxy" : "") + " FROM visits WHERE id = ?";
}

// Plain SQLite reads every row of the journal's head, and can ask for its
// visits: a journal that cannot be read there is one whose visits are.
bool HeadReads(const std::filesystem::path& file) {
    const Db db = OpenToRead(file);
    if (!db)
        return false;
    std::vector<const char*> queries = {"PRAGMA application_id",
                                        "PRAGMA user_version",
                                        "SELECT count(*) FROM sqlite_schema",
                                        "SELECT lanes, pause, list FROM head",
                                        "SELECT place, name FROM domains ORDER BY place",
                                        "SELECT place, text FROM templates ORDER BY place"};
    // A shard's journal says so in its schema, which is part of the head.
    const Query shard = Prepare(db.get(), "SELECT count(*) FROM sqlite_schema "
                                          "WHERE type = 'table' AND name = 'shard'");
    if (!shard || sqlite3_step(shard.get()) != SQLITE_ROW)
        return false;
    if (sqlite3_column_int(shard.get(), 0))
        queries.push_back("SELECT place, count, domains, ended FROM shard");
    for (const char* sql : queries) {
        const Query query = Prepare(db.get(), sql);
        int code = SQLITE_ERROR;
        while (query && (code = sqlite3_step(query.get())) == SQLITE_ROW) {
        }
        if (code != SQLITE_DONE)
            return false;
    }
    return Prepare(db.get(), VisitById(VersionOf(db.get())).c_str()) != nullptr;
}

// The visits' rows one by one by id from the first, up to the first that
// SQLite does not give back (missing, or failing as it is read); nothing
// where the file has no table of visits to read.
struct RowsRead {
    std::int64_t version;
    std::vector<Row> rows;
};
std::optional<RowsRead> RowsThatRead(const std::filesystem::path& file) {
    const Db db = OpenToRead(file);
    if (!db)
        return std::nullopt;
    const std::int64_t version = VersionOf(db.get());
    const Query row = Prepare(db.get(), VisitById(version).c_str());
    if (!row)
        return std::nullopt;
    RowsRead read{version, {}};
    std::vector<Row>& rows = read.rows;
    for (sqlite3_int64 id = 1;
         sqlite3_bind_int64(row.get(), 1, id) == SQLITE_OK && sqlite3_step(row.get()) == SQLITE_ROW;
         ++id) {
        Row& values = rows.emplace_back();
        for (int column = 0; column < VisitColumns(version); ++column)
            values.emplace_back(sqlite3_value_dup(sqlite3_column_value(row.get(), column)));
        sqlite3_reset(row.get());
    }
    return read;
}

void Run(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fuzz::mismatch(sqlite3_errmsg(db));
}

void Insert(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
            const std::vector<sqlite3_int64>& numbers) {
    const Query insert = Prepare(db, sql);
    int place = 1;
    for (const sqlite3_int64 n : numbers)
        sqlite3_bind_int64(insert.get(), place++, n);
    for (const std::string& text : texts)
        sqlite3_bind_text(insert.get(), place++, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        fuzz::mismatch(sqlite3_errmsg(db));
}

// A sound journal of the head the program read and `rows` as plain SQLite
// gave them back, value for value, of the damaged file's version.
void WriteSound(const std::filesystem::path& file, const SavedRun& run, const RowsRead& read) {
    const std::vector<Row>& rows = read.rows;
    const int columns = VisitColumns(read.version);
    SqliteFile::Remove(file);
    const Db db = OpenDb(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        fuzz::mismatch("no sound journal could be made");
    Run(db.get(), "PRAGMA synchronous=OFF; BEGIN");
    // The journal's own tables, but for its visits' column types: a value
    // goes in as the damaged file gave it, of whatever type, never turned
    // into the column's.
    const std::string tables =
        std::string("CREATE TABLE head(lanes, pause, list); "
                    "CREATE TABLE domains(place INTEGER PRIMARY KEY, name); "
                    "CREATE TABLE templates(place INTEGER PRIMARY KEY, text); "
                    "CREATE TABLE visits(id INTEGER PRIMARY KEY, domain, service, attempt, "
                    "outcome, status, seconds, error, note, domain_shown, retry_after, template, "
                    "address") +
        (columns > 12 ? ", look, page, link, proxy)" : ")");
    Run(db.get(), tables.c_str());
    Run(db.get(), ("PRAGMA application_id=" + std::to_string(journal_format::kApplicationId) +
                   "; PRAGMA user_version=" + std::to_string(read.version))
                      .c_str());
    Insert(db.get(), "INSERT INTO head VALUES (?, ?, ?)",
           {to_utf8(run.pause), run.list_fingerprint}, {static_cast<sqlite3_int64>(run.lanes)});
    for (std::size_t d = 0; d < run.domains.size(); ++d)
        Insert(db.get(), "INSERT INTO domains VALUES (?, ?)", {to_utf8(run.domains[d])},
               {static_cast<sqlite3_int64>(d)});
    for (std::size_t s = 0; s < run.templates.Count(); ++s)
        Insert(db.get(), "INSERT INTO templates VALUES (?, ?)", {to_utf8(run.templates[s])},
               {static_cast<sqlite3_int64>(s)});
    if (run.shard) {
        Run(db.get(), journal_format::kShardSchema);
        Insert(db.get(),
               "INSERT INTO shard(place, count, ended, domains) VALUES (?, ?, NULLIF(?, 0), ?)",
               {DomainsFingerprint(run.domains)},
               {static_cast<sqlite3_int64>(run.shard->index),
                static_cast<sqlite3_int64>(run.shard->count), run.ended});
    }
    std::string places = "?";
    for (int column = 0; column < columns; ++column)
        places += ", ?";
    const Query visit = Prepare(db.get(), ("INSERT INTO visits VALUES (" + places + ")").c_str());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sqlite3_bind_int64(visit.get(), 1, static_cast<sqlite3_int64>(i + 1));
        for (int column = 0; column < columns; ++column)
            sqlite3_bind_value(visit.get(), column + 2, rows[i][column].get());
        if (sqlite3_step(visit.get()) != SQLITE_DONE)
            fuzz::mismatch(sqlite3_errmsg(db.get()));
        sqlite3_reset(visit.get());
    }
    Run(db.get(), "COMMIT");
}

bool SameVisit(const Visit& a, const Visit& b) {
    return a.domain == b.domain && a.service == b.service && a.attempt == b.attempt &&
           a.outcome == b.outcome && a.status == b.status && a.seconds == b.seconds &&
           a.error == b.error && a.note == b.note && a.domain_shown == b.domain_shown &&
           a.retry_after == b.retry_after && a.service_template == b.service_template &&
           a.address == b.address && a.look == b.look && a.page == b.page && a.link == b.link &&
           a.proxy == b.proxy;
}

// Every row before the first that does not read was kept, and none after.
void ExpectKeptWhatReads(const SavedRun& run, const RowsRead& rows) {
    const auto sound = fuzz::scratch_folder() / "sound.sqlite";
    WriteSound(sound, run, rows);
    std::optional<SavedRun> expected;
    try {
        expected = RunJournal::Read(sound);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::mismatch("a sound copy of the rows that read does not read");
    }
    if (!expected || expected->visits.size() != run.visits.size() ||
        !std::equal(run.visits.begin(), run.visits.end(), expected->visits.begin(), SameVisit))
        fuzz::mismatch("the visits kept are not the rows before the first that does not read");
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    std::minstd_rand random(seed);
    const std::size_t page_size = PageSizeOf(data, size);
    // Now and then any bytes, and a file that is no database.
    if (page_size == 0 || random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, max_size);
    return DamagePages(data, size, page_size, random);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fuzz::scratch_folder();
    quillet::SqliteFile::Remove(RunJournal::File(folder));
    std::ofstream(RunJournal::File(folder), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // What plain SQLite gives back, before the program has opened the file.
    const auto rows = RowsThatRead(RunJournal::File(folder));
    std::optional<SavedRun> run;
    try {
        run = RunJournal::Load(folder);
    } catch (const DamagedJournal& e) {
        // Told, and put aside: for its marks or its head's values, or for
        // a head that SQLite cannot read, never for its visits.
        if (std::strstr(e.what(), "Cannot read file") && HeadReads(RunJournal::File(folder)))
            fuzz::mismatch("a journal whose head reads was put aside for its visits");
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // On a disk that works, only what the file holds can be at fault:
        // taken for a failure of the disk, the journal would stay unread at
        // every start, never put aside.
        fuzz::mismatch("what the file holds was told as a failure of the disk");
    }
    if (!run)
        return 0;
    if (rows)
        ExpectKeptWhatReads(*run, *rows);
    (void)run->Summary();
    // A run of more pairs than a fuzz input can sensibly hold is read, not
    // driven to its end.
    if (run->domains.size() * run->templates.Count() <= 20'000)
        GoOn(*run);
    return 0;
}

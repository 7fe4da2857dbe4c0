/*
 * Stores the services' history and the names of merged runs in one SQLite file. Writing replaces
 * all service rows but keeps the names already in merged, within a single transaction; reading
 * takes the whole history or none of it. The application id and user_version decide whether a file
 * is read as a history. The two readers answer a missing file or an Error with nothing or false,
 * while the writer passes an Error from its transaction on after a rollback.
 */
#include "store/service_database.h"

#include "base/error.h"
#include "base/sqlite_file.h"
#include "base/utf.h"

#include <limits>

namespace quillet {

namespace {

// "Qsvc": what tells the history from any other database.
constexpr std::int64_t kApplicationId = 0x51737663;
// Version 2 added what the services' pages showed: the bot checks, the
// bans and the links to the domain. A history of version 1 is read with
// none of them, and written anew as version 2.
constexpr std::int64_t kVersion = 2;

// services is dropped and made anew because a version 1 table lacks the last four columns; merged
// is created only where absent, so the runs already named there outlive each write.
constexpr const char* kSchema = R"(
DROP TABLE IF EXISTS services;
CREATE TABLE services(
    place INTEGER PRIMARY KEY, template TEXT NOT NULL, visits INTEGER NOT NULL,
    loaded INTEGER NOT NULL, domain_shown INTEGER NOT NULL, failed INTEGER NOT NULL,
    last TEXT NOT NULL, last_visit TEXT NOT NULL, challenge INTEGER NOT NULL,
    blocked INTEGER NOT NULL, follow INTEGER NOT NULL, nofollow INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS merged(run TEXT PRIMARY KEY);
)";

// SQLite can hold another type in an INTEGER column, and a negative number would become a huge
// size_t: both give nothing, and Read then refuses the history.
std::optional<std::size_t> Count(const Statement& row, int column) {
    if (row.Type(column) != SQLITE_INTEGER || row.Int(column) < 0)
        return std::nullopt;
    return static_cast<std::size_t>(row.Int(column));
}

// The newest outcomes, newest first, as one text: "shown timeout failed".
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        // At the last word find gives npos, which min brings down to the text's end; the next
        // start is then past the size and the loop stops. Two spaces in a row make end equal at,
        // so no empty word is stored.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::optional<std::vector<ServiceHistory>> Read(SqliteFile& file) {
    const std::int64_t version = file.Number("PRAGMA user_version");
    if (file.Number("PRAGMA application_id") != kApplicationId || version < 1 || version > kVersion)
        return std::nullopt;
    std::vector<ServiceHistory> services;
    // Literal zeros stand in for the columns version 1 lacks, so that columns 7 to 10 can be read
    // alike for both versions.
    Statement rows(file, version >= 2
                             ? "SELECT template, visits, loaded, domain_shown, failed, last, "
                               "last_visit, challenge, blocked, follow, nofollow "
                               "FROM services ORDER BY place"
                             : "SELECT template, visits, loaded, domain_shown, failed, last, "
                               "last_visit, 0, 0, 0, 0 FROM services ORDER BY place");
    while (rows.Step()) {
        ServiceHistory s;
        const auto visits = Count(rows, 1), loaded = Count(rows, 2), shown = Count(rows, 3),
                   failed = Count(rows, 4);
        const auto challenge = Count(rows, 7), blocked = Count(rows, 8), follow = Count(rows, 9),
                   nofollow = Count(rows, 10);
        // One bad row refuses the whole history, not just its own service.
        if (rows.Type(0) != SQLITE_TEXT || !visits || !loaded || !shown || !failed ||
            rows.Type(5) != SQLITE_TEXT || rows.Type(6) != SQLITE_TEXT || !challenge || !blocked ||
            !follow || !nofollow)
            return std::nullopt;
        s.service_template = from_utf8(rows.Text(0));
        s.visits = *visits;
        s.loaded = *loaded;
        s.domain_shown = *shown;
        s.failed = *failed;
        s.last = Split(rows.Text(5));
        s.last_visit = rows.Text(6);
        s.challenge = *challenge;
        s.blocked = *blocked;
        s.follow = *follow;
        s.nofollow = *nofollow;
        if (s.last.size() > 3)
            return std::nullopt;
        services.push_back(std::move(s));
    }
    return services;
}

void Write(SqliteFile& file, const std::vector<ServiceHistory>& services,
           const std::string& merged) {
    file.Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN");
    file.Execute(kSchema);
    file.Execute(("PRAGMA application_id=" + std::to_string(kApplicationId) +
                  "; PRAGMA user_version=" + std::to_string(kVersion))
                     .c_str());
    Statement insert(file, "INSERT INTO services VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < services.size(); ++i) {
        const ServiceHistory& s = services[i];
        insert.Bind(1, static_cast<std::int64_t>(i))
            .Bind(2, to_utf8(s.service_template))
            .Bind(3, static_cast<std::int64_t>(s.visits))
            .Bind(4, static_cast<std::int64_t>(s.loaded))
            .Bind(5, static_cast<std::int64_t>(s.domain_shown))
            .Bind(6, static_cast<std::int64_t>(s.failed))
            .Bind(7, Joined(s.last))
            .Bind(8, s.last_visit)
            .Bind(9, static_cast<std::int64_t>(s.challenge))
            .Bind(10, static_cast<std::int64_t>(s.blocked))
            .Bind(11, static_cast<std::int64_t>(s.follow))
            .Bind(12, static_cast<std::int64_t>(s.nofollow))
            .Run();
    }
    // Committed with the counts, so that no break leaves a run's visits added without the name
    // ServiceDatabaseHolds looks for. A name already there is ignored instead of failing on the
    // primary key.
    if (!merged.empty())
        Statement(file, "INSERT OR IGNORE INTO merged VALUES (?)").Bind(1, merged).Run();
    file.Execute("COMMIT");
}

} // namespace

std::optional<std::vector<ServiceHistory>> ReadServiceDatabase(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    try {
        SqliteFile db(file, false);
        return Read(db);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool ServiceDatabaseHolds(const std::filesystem::path& file, const std::string& merged) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return false;
    try {
        SqliteFile db(file, false);
        if (!db.HasTable("merged"))
            return false;
        Statement row(db, "SELECT count(*) FROM merged WHERE run = ?");
        row.Bind(1, merged);
        return row.Step() && row.Int(0) > 0;
    } catch (const Error&) {
        return false;
    }
}

void WriteServiceDatabase(const std::filesystem::path& file,
                          const std::vector<ServiceHistory>& services, const std::string& merged) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        bool ours = false;
        try {
            // This connection closes with the try block, before the file may be renamed below. An
            // Error leaves `ours` false, so a file that cannot be queried goes aside too.
            SqliteFile db(file, false);
            const std::int64_t id = db.Number("PRAGMA application_id");
            // A zero-length file reads as id 0 with an empty schema and is filled in place; id 0
            // with a table in it counts as another's database.
            ours = id == kApplicationId ||
                   (id == 0 && db.Number("SELECT count(*) FROM sqlite_schema") == 0);
        } catch (const Error&) {
        }
        if (!ours) {
            const std::filesystem::path aside = file.string() + ".damaged";
            SqliteFile::Remove(aside);
            SqliteFile::Rename(file, aside);
        }
    }
    SqliteFile db(file, true);
    try {
        Write(db, services, merged);
    } catch (const Error&) {
        // Called directly, its result ignored: ROLLBACK fails where BEGIN was never reached or
        // SQLite has already rolled back, and that must not replace the Error being rethrown.
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quillet

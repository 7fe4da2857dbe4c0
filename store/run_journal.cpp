#include "store/run_journal.h"

#include "base/file_errors.h"
#include "base/utf.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "texts/counts.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace quillet {

namespace {

constexpr const char* kName = "run-journal.sqlite";
constexpr const char* kAsideName = "run-journal.damaged.sqlite";
// A shard's journal once it has ended: what the merge reads.
constexpr const char* kShardRecordName = "shard.sqlite";
// The journal of the program's first versions, a text file: told, and put
// aside as a damaged one is.
constexpr const char* kTextName = "run-journal.txt";
constexpr const char* kTextAsideName = "run-journal.damaged.txt";
// "Qjnl": what tells a journal from any other database.
constexpr std::int64_t kApplicationId = 0x516a6e6c;
constexpr std::int64_t kVersion = 2;

constexpr const char* kSchema = R"(
CREATE TABLE head(lanes INTEGER NOT NULL, pause TEXT NOT NULL, list TEXT NOT NULL);
CREATE TABLE domains(place INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE templates(place INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE visits(
    id INTEGER PRIMARY KEY, domain INTEGER, service INTEGER, attempt INTEGER,
    outcome TEXT, status INTEGER, seconds REAL, error TEXT, note TEXT,
    domain_shown TEXT, retry_after INTEGER, template TEXT, address TEXT);
)";

// Only in a shard's journal: which shard, of the run over which domains.
constexpr const char* kShardSchema = R"(
CREATE TABLE shard(place INTEGER NOT NULL, count INTEGER NOT NULL, domains TEXT NOT NULL,
                   ended INTEGER);
)";

constexpr const char* kInsertVisit =
    "INSERT INTO visits VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// FNV-1a, 64 bits: enough to tell a changed list.
std::string Hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

[[noreturn]] void Damaged(const std::string& why) {
    throw DamagedJournal("Прерванный прогон не продолжить: " + why);
}

// A column's whole number, within [low, high].
std::optional<std::int64_t> WholeIn(const Statement& row, int column, std::int64_t low,
                                    std::int64_t high) {
    if (row.Type(column) != SQLITE_INTEGER)
        return std::nullopt;
    const std::int64_t n = row.Int(column);
    return n >= low && n <= high ? std::optional(n) : std::nullopt;
}

std::optional<std::u16string> TextOf(const Statement& row, int column) {
    if (row.Type(column) != SQLITE_TEXT)
        return std::nullopt;
    return from_utf8(row.Text(column));
}

// A visit as the program could have written it, or nothing.
std::optional<Visit> VisitOf(const Statement& row, const SavedRun& run) {
    const auto domain = WholeIn(row, 1, 0, static_cast<std::int64_t>(run.domains.size()) - 1);
    const auto service = WholeIn(row, 2, 0, static_cast<std::int64_t>(run.templates.Count()) - 1);
    const auto attempt = WholeIn(row, 3, 1, 2);
    const auto outcome = row.Type(4) == SQLITE_TEXT ? OutcomeNamed(row.Text(4)) : std::nullopt;
    const auto status = WholeIn(row, 5, 0, 999);
    const bool timed = row.Type(6) == SQLITE_FLOAT || row.Type(6) == SQLITE_INTEGER;
    const double seconds = row.Real(6);
    const auto error = TextOf(row, 7);
    const auto note = TextOf(row, 8);
    const auto shows = row.Type(9) == SQLITE_TEXT ? DomainShownNamed(row.Text(9)) : std::nullopt;
    const auto retry_after = WholeIn(row, 10, -1, 600);
    const auto service_template = TextOf(row, 11);
    const auto address = TextOf(row, 12);
    if (!domain || !service || !attempt || !outcome || !status || !timed ||
        !std::isfinite(seconds) || seconds < 0 || seconds > kLongestVisitSeconds || !error ||
        !note || !shows || !retry_after || !service_template || !address)
        return std::nullopt;
    Visit v;
    v.domain = static_cast<std::size_t>(*domain);
    v.service = static_cast<std::size_t>(*service);
    v.attempt = static_cast<int>(*attempt);
    v.outcome = *outcome;
    v.status = static_cast<int>(*status);
    v.seconds = seconds;
    v.error = *error;
    v.note = *note;
    v.domain_shown = *shows;
    v.retry_after = static_cast<int>(*retry_after);
    v.service_template = *service_template;
    v.address = *address;
    return v;
}

void ReadShard(SqliteFile& file, SavedRun& run) {
    Statement shard(file, "SELECT place, count, domains, ended FROM shard");
    if (!shard.Step())
        Damaged("журнал оборван");
    const auto count = WholeIn(shard, 1, 2, static_cast<std::int64_t>(kMostShards));
    const auto place = count ? WholeIn(shard, 0, 0, *count - 1) : std::nullopt;
    const auto ended = shard.Type(3) == SQLITE_NULL
                           ? std::optional<std::int64_t>(0)
                           : WholeIn(shard, 3, 1, std::numeric_limits<std::int64_t>::max());
    if (!place || !ended || shard.Type(2) != SQLITE_TEXT ||
        shard.Text(2) != DomainsFingerprint(run.domains) || shard.Step())
        Damaged("начало журнала повреждено");
    run.shard = Shard{static_cast<std::size_t>(*place), static_cast<std::size_t>(*count)};
    run.ended = *ended;
}

void ReadHead(SqliteFile& file, SavedRun& run) {
    Statement head(file, "SELECT lanes, pause, list FROM head");
    if (!head.Step())
        Damaged("журнал оборван");
    const auto lanes = WholeIn(head, 0, 1, 8);
    if (!lanes)
        Damaged("число браузеров не от 1 до 8");
    const auto pause = TextOf(head, 1);
    if (!pause || head.Type(2) != SQLITE_TEXT)
        Damaged("начало журнала повреждено");
    run.lanes = static_cast<std::size_t>(*lanes);
    run.pause = *pause;
    run.list_fingerprint = head.Text(2);
    if (head.Step())
        Damaged("начало журнала повреждено"); // a head is one row

    Statement domains(file, "SELECT place, name FROM domains ORDER BY place");
    while (domains.Step()) {
        const auto name = TextOf(domains, 1);
        if (!name || domains.Int(0) != static_cast<std::int64_t>(run.domains.size()))
            Damaged("начало журнала повреждено");
        if (name->find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos)
            Damaged("домен «" + domains.Text(1) + "» не может быть именем файла");
        run.domains.push_back(*name);
    }
    Statement templates(file, "SELECT place, text FROM templates ORDER BY place");
    while (templates.Step()) {
        const auto text = TextOf(templates, 1);
        if (!text || templates.Int(0) != static_cast<std::int64_t>(run.templates.Count()))
            Damaged("начало журнала повреждено");
        run.templates.Add(*text);
    }
    if (file.HasTable("shard"))
        ReadShard(file, run);
}

void ReadVisits(SqliteFile& file, SavedRun& run) {
    Statement visits(file, "SELECT id, domain, service, attempt, outcome, status, seconds, "
                           "error, note, domain_shown, retry_after, template, address "
                           "FROM visits ORDER BY id");
    // What the rows so far hold as done, and the second tries they owe: a
    // pair done twice, or a second try nothing owed, is no row the program
    // writes.
    std::set<std::pair<std::size_t, std::size_t>> done, owed;
    // A shard visits its own hosts only.
    std::optional<ShardPlan> plan;
    if (run.shard)
        plan.emplace(run.domains, run.templates, run.shard->count);
    while (visits.Step()) {
        auto visit = VisitOf(visits, run);
        if (visit && plan &&
            plan->ShardOf(plan->PairHost(visit->domain, visit->service)) != run.shard->index)
            visit.reset();
        // A visit of a list switched to during the run is not one of the
        // pairs of the list it goes on with, even at the same place.
        if (visit && visit->service_template != run.templates[visit->service]) {
            run.last_row = visits.Int(0);
            continue;
        }
        const std::pair pair{visit ? visit->domain : 0, visit ? visit->service : 0};
        const bool counts = visit && Concluded(*visit);
        if (counts && (visit->attempt == 1 ? done.count(pair) > 0 : owed.erase(pair) == 0))
            visit.reset();
        if (!visit) {
            // What was recorded from here on is done again.
            Statement rest(file, "SELECT count(*) FROM visits WHERE id >= ?");
            rest.Bind(1, visits.Int(0));
            rest.Step();
            run.unreadable = static_cast<std::size_t>(rest.Int(0));
            return;
        }
        if (counts && visit->attempt == 1) {
            done.insert(pair);
            if (WorthASecondTry(*visit))
                owed.insert(pair);
        }
        run.last_row = visits.Int(0);
        run.visits.push_back(std::move(*visit));
    }
}

} // namespace

std::string ListFingerprint(std::string_view bytes) {
    return Hash(bytes);
}

std::string DomainsFingerprint(const std::vector<std::u16string>& domains) {
    std::string lines;
    for (const auto& domain : domains)
        lines += to_utf8(domain) + '\n';
    return Hash(lines);
}

std::filesystem::path RunJournal::File(const std::filesystem::path& result_dir) {
    return result_dir / kName;
}

std::optional<SavedRun> RunJournal::Load(const std::filesystem::path& result_dir) {
    std::error_code ec;
    if (std::filesystem::exists(result_dir / kTextName, ec))
        Damaged("журнал прежней версии программы");
    return Read(File(result_dir));
}

std::optional<SavedRun> RunJournal::Read(const std::filesystem::path& journal) {
    std::error_code ec;
    if (!std::filesystem::exists(journal, ec))
        return std::nullopt;
    SavedRun run;
    try {
        SqliteFile file(journal, false);
        std::int64_t id = 0;
        try {
            id = file.Number("PRAGMA application_id");
        } catch (const Error& e) {
            if (e.errnum() != 0)
                throw;
            Damaged("это не журнал прогона");
        }
        const std::int64_t version = file.Number("PRAGMA user_version");
        if (id == 0 && version == 0 && file.Number("SELECT count(*) FROM sqlite_schema") == 0)
            return std::nullopt; // made, and the program died before its head was in
        if (id != kApplicationId)
            Damaged("это не журнал прогона");
        if (version != kVersion)
            Damaged("журнал другой версии программы");
        ReadHead(file, run);
        ReadVisits(file, run);
    } catch (const DamagedJournal&) {
        throw;
    } catch (const Error& e) {
        if (e.errnum() != 0)
            throw; // it cannot be read now (a full disk): it stays as it is
        Damaged(e.what());
    }
    return run;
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

void SavedRun::RestoreInto(RunRecord& record, VisitSchedule& schedule, std::uint32_t now) const {
    for (const Visit& visit : visits) {
        if (!Concluded(visit))
            continue; // not done
        record.Restored(visit, now);
        schedule.Restore(visit, now);
    }
}

std::vector<std::size_t> SavedRun::PairsOf() const {
    if (shard)
        return PairsOfShard(domains, templates, *shard);
    return std::vector<std::size_t>(domains.size(), templates.Count());
}

std::size_t SavedRun::VisitsLeft() const {
    std::set<std::pair<std::size_t, std::size_t>> first, second, owed;
    for (const Visit& v : visits) {
        if (!Concluded(v))
            continue;
        (v.attempt == 1 ? first : second).insert({v.domain, v.service});
        if (v.attempt == 1 && WorthASecondTry(v))
            owed.insert({v.domain, v.service});
    }
    std::size_t left = domains.size() * templates.Count();
    if (shard)
        left = ShardPlan(domains, templates, shard->count).VisitsOf(shard->index);
    left -= std::min(left, first.size());
    for (const auto& pair : owed)
        left += second.count(pair) ? 0 : 1;
    return left;
}

std::u16string SavedRun::Summary() const {
    // A domain is done when all its services had their tries.
    std::vector<std::size_t> tries(domains.size(), 0);
    std::set<std::pair<std::size_t, std::size_t>> counted;
    for (const Visit& v : visits)
        if (v.attempt == 1 && v.outcome != VisitOutcome::Stopped &&
            counted.insert({v.domain, v.service}).second)
            ++tries[v.domain];
    const std::vector<std::size_t> pairs = PairsOf();
    std::size_t done = 0;
    for (std::size_t d = 0; d < domains.size(); ++d)
        done += tries[d] == pairs[d];
    const std::size_t left = VisitsLeft();
    return u"Прогон прерван: " + NumberText(done) + u" из " +
           CountWithNoun(domains.size(), u"домена", u"доменов", u"доменов") + u", осталось " +
           GroupedNumberText(left) + u" " +
           std::u16string(NounFor(left, u"посещение", u"посещения", u"посещений"));
}

} // namespace quillet

// Reading a run's journal back: its head, then its visits in the order
// they ended, each as the program could have written it.
#include "store/run_journal.h"

#include "base/file_errors.h"
#include "base/utf.h"
#include "engine/shard_plan.h"
#include "store/journal_format.h"
#include "texts/run_texts.h"

#include <cmath>
#include <limits>
#include <set>

namespace quillet {

using namespace journal_format;

namespace {

[[noreturn]] void Damaged(std::string_view why) {
    throw DamagedJournal(texts::JournalCannotGoOn(why));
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
    const auto look = row.Type(13) == SQLITE_TEXT ? LookNamed(row.Text(13)) : std::nullopt;
    const auto page = row.Type(14) == SQLITE_TEXT ? row.Text(14) : std::string("-");
    const auto link = row.Type(15) == SQLITE_TEXT ? DomainLinkNamed(row.Text(15)) : std::nullopt;
    const bool proxy = row.Type(16) == SQLITE_TEXT;
    if (!domain || !service || !attempt || !outcome || !status || !timed ||
        !std::isfinite(seconds) || seconds < 0 || seconds > kLongestVisitSeconds || !error ||
        !note || !shows || !retry_after || !service_template || !address || !look || !link ||
        !proxy || (!page.empty() && !PageKindNamed(page)))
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
    v.look = *look;
    v.page = PageKindNamed(page);
    v.link = *link;
    v.proxy = row.Text(16);
    return v;
}

void ReadShard(SqliteFile& file, SavedRun& run) {
    Statement shard(file, "SELECT place, count, domains, ended FROM shard");
    if (!shard.Step())
        Damaged(texts::kJournalCutShort);
    const auto count = WholeIn(shard, 1, 2, static_cast<std::int64_t>(kMostShards));
    const auto place = count ? WholeIn(shard, 0, 0, *count - 1) : std::nullopt;
    const auto ended = shard.Type(3) == SQLITE_NULL
                           ? std::optional<std::int64_t>(0)
                           : WholeIn(shard, 3, 1, std::numeric_limits<std::int64_t>::max());
    if (!place || !ended || shard.Type(2) != SQLITE_TEXT ||
        shard.Text(2) != DomainsFingerprint(run.domains) || shard.Step())
        Damaged(texts::kJournalHeadDamaged);
    run.shard = Shard{static_cast<std::size_t>(*place), static_cast<std::size_t>(*count)};
    run.ended = *ended;
}

void ReadHead(SqliteFile& file, SavedRun& run) {
    Statement head(file, "SELECT lanes, pause, list FROM head");
    if (!head.Step())
        Damaged(texts::kJournalCutShort);
    const auto lanes = WholeIn(head, 0, 1, 8);
    if (!lanes)
        Damaged(texts::kJournalLanes);
    const auto pause = TextOf(head, 1);
    if (!pause || head.Type(2) != SQLITE_TEXT)
        Damaged(texts::kJournalHeadDamaged);
    run.lanes = static_cast<std::size_t>(*lanes);
    run.pause = *pause;
    run.list_fingerprint = head.Text(2);
    if (head.Step())
        Damaged(texts::kJournalHeadDamaged); // a head is one row

    Statement domains(file, "SELECT place, name FROM domains ORDER BY place");
    while (domains.Step()) {
        const auto name = TextOf(domains, 1);
        if (!name || domains.Int(0) != static_cast<std::int64_t>(run.domains.size()))
            Damaged(texts::kJournalHeadDamaged);
        if (name->find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos)
            Damaged(texts::JournalDomainNoFileName(domains.Text(1)));
        run.domains.push_back(*name);
    }
    Statement templates(file, "SELECT place, text FROM templates ORDER BY place");
    while (templates.Step()) {
        const auto text = TextOf(templates, 1);
        if (!text || templates.Int(0) != static_cast<std::int64_t>(run.templates.Count()))
            Damaged(texts::kJournalHeadDamaged);
        run.templates.Add(*text);
    }
    if (file.HasTable("shard"))
        ReadShard(file, run);
}

// What a row's reading gave: the row, no row of that id, or a failure of
// what the file holds (a damaged record, page or index).
enum class Fetched { Row, None, Damaged };

Fetched Fetch(Statement& row) {
    try {
        return row.Step() ? Fetched::Row : Fetched::None;
    } catch (const Error& e) {
        if (e.errnum() != 0)
            throw; // the disk, now: the journal stays as it is
        return Fetched::Damaged;
    }
}

// How many rows were recorded from `id` on; nothing where the damage keeps
// them from being counted.
std::optional<std::size_t> RowsFrom(SqliteFile& file, std::int64_t id) {
    try {
        Statement rest(file, "SELECT count(*) FROM visits WHERE id >= ?");
        rest.Bind(1, id);
        if (rest.Step() && rest.Type(0) == SQLITE_INTEGER && rest.Int(0) >= 0)
            return static_cast<std::size_t>(rest.Int(0));
    } catch (const Error& e) {
        if (e.errnum() != 0)
            throw;
    }
    return std::nullopt;
}

// The visits from row `id` on are made again: as many as can be counted,
// at least the one that did not read.
void Unreadable(SqliteFile& file, std::int64_t id, SavedRun& run) {
    const auto rest = RowsFrom(file, id);
    run.uncounted = !rest || *rest == 0;
    run.unreadable = run.uncounted ? 1 : *rest;
}

void ReadVisits(SqliteFile& file, SavedRun& run, std::int64_t version) {
    // Row by row, by the ids the program gives them (1, 2, 3 …): a row that
    // SQLite cannot give back, or that is missing, ends what is read, and
    // nothing past it is taken, whatever other pages of the file hold.
    // A journal of version 2 has no look, kind, link or proxy: none of them.
    Statement row(file, version >= 3
                            ? "SELECT id, domain, service, attempt, outcome, status, seconds, "
                              "error, note, domain_shown, retry_after, template, address, "
                              "look, page, link, proxy FROM visits WHERE id = ?"
                            : "SELECT id, domain, service, attempt, outcome, status, seconds, "
                              "error, note, domain_shown, retry_after, template, address, "
                              "'', '', '', '' FROM visits WHERE id = ?");
    // What the rows so far hold as done, and the second tries they owe: a
    // pair done twice, or a second try nothing owed, is no row the program
    // writes.
    std::set<std::pair<std::size_t, std::size_t>> done, owed;
    // A shard visits its own hosts only.
    std::optional<ShardPlan> plan;
    if (run.shard)
        plan.emplace(run.domains, run.templates, run.shard->count);
    for (std::int64_t id = 1;; ++id) {
        row.Bind(1, id);
        const Fetched fetched = Fetch(row);
        if (fetched == Fetched::None && RowsFrom(file, id) == std::size_t{0})
            return; // the end
        auto visit = fetched == Fetched::Row ? VisitOf(row, run) : std::nullopt;
        row.Reset();
        if (visit && plan &&
            plan->ShardOf(plan->PairHost(visit->domain, visit->service)) != run.shard->index)
            visit.reset();
        // A visit of a list switched to during the run is not one of the
        // pairs of the list it goes on with, even at the same place.
        if (visit && visit->service_template != run.templates[visit->service])
            continue;
        const std::pair pair{visit ? visit->domain : 0, visit ? visit->service : 0};
        const bool counts = visit && Concluded(*visit);
        if (counts && (visit->attempt == 1 ? done.count(pair) > 0 : owed.erase(pair) == 0))
            visit.reset();
        if (!visit) {
            Unreadable(file, id, run); // what was recorded from here on is done again
            return;
        }
        if (counts && visit->attempt == 1) {
            done.insert(pair);
            if (WorthASecondTry(*visit))
                owed.insert(pair);
        }
        run.visits.push_back(std::move(*visit));
    }
}

} // namespace

std::optional<SavedRun> RunJournal::Load(const std::filesystem::path& result_dir) {
    std::error_code ec;
    if (std::filesystem::exists(result_dir / kTextName, ec))
        Damaged(texts::kJournalOfFirstVersions);
    return Read(File(result_dir));
}

std::optional<SavedRun> RunJournal::Read(const std::filesystem::path& journal) {
    std::error_code ec;
    if (!std::filesystem::exists(journal, ec))
        return std::nullopt;
    SavedRun run;
    try {
        SqliteFile file(journal, SqliteFile::ToRead{});
        std::int64_t id = 0;
        try {
            id = file.Number("PRAGMA application_id");
        } catch (const Error& e) {
            if (e.errnum() != 0)
                throw;
            Damaged(texts::kNotAJournal);
        }
        const std::int64_t version = file.Number("PRAGMA user_version");
        if (id == 0 && version == 0 && file.Number("SELECT count(*) FROM sqlite_schema") == 0)
            return std::nullopt; // made, and the program died before its head was in
        if (id != kApplicationId)
            Damaged(texts::kNotAJournal);
        if (version < kEarliestVersion || version > kVersion)
            Damaged(texts::kJournalOfOtherVersion);
        ReadHead(file, run);
        ReadVisits(file, run, version);
    } catch (const DamagedJournal&) {
        throw;
    } catch (const Error& e) {
        if (e.errnum() != 0)
            throw; // it cannot be read now (a full disk): it stays as it is
        Damaged(e.what());
    }
    return run;
}

} // namespace quillet

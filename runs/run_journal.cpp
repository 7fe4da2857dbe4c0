#include "runs/run_journal.h"

#include "lists/atomic_file.h"
#include "lists/file_errors.h"
#include "lists/utf.h"
#include "runs/csv.h"
#include "runs/progress.h"
#include "runs/visit_schedule.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>

namespace quillet {

namespace {

constexpr const char* kMagic = "quillet-run-journal";
constexpr int kVersion = 1;
constexpr const char* kName = "run-journal.txt";

// FNV-1a, 64 bits: enough to tell a garbled line or a changed list.
std::string Hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // char may be signed: without the cast a byte from 0x80 up would be sign-extended and flip
        // the upper bits too, and the hash would depend on the platform.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // Sixteen hex digits, with leading zeros, and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The words of the visits report, read back.
std::optional<VisitOutcome> OutcomeOf(const std::string& word) {
    // Compares with the names that Append writes, so reading and writing share one spelling; an
    // unknown word gives nothing, and the row is refused.
    for (const VisitOutcome outcome :
         {VisitOutcome::Loaded, VisitOutcome::Failed, VisitOutcome::Timeout, VisitOutcome::Replaced,
          VisitOutcome::Stopped})
        if (word == OutcomeName(outcome))
            return outcome;
    return std::nullopt;
}

std::optional<PageShows> ShowsOf(const std::string& word) {
    for (const PageShows shows :
         {PageShows::NotAsked, PageShows::Yes, PageShows::No, PageShows::Unknown})
        if (word == DomainShownName(shows))
            return shows;
    return std::nullopt;
}

template <typename T> std::optional<T> NumberOf(const std::string& text) {
    T n{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// A line of the journal is a record: a text that spans lines is joined.
std::string OneLine(const std::u16string& text) {
    std::string line = to_utf8(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return CsvField(line);
}

std::string VisitLine(const Visit& v) {
    std::string line = "visit," + std::to_string(v.domain) + ',' + std::to_string(v.service) + ',' +
                       std::to_string(v.attempt) + ',' + OutcomeName(v.outcome) + ',' +
                       std::to_string(v.status) + ',' + SecondsText(v.seconds) + ',' +
                       OneLine(v.error) + ',' + OneLine(v.note) + ',' +
                       DomainShownName(v.domain_shown) + ',' + std::to_string(v.retry_after) + ',' +
                       CsvField(to_utf8(v.service_template)) + ',' + CsvField(to_utf8(v.address));
    return line + ',' + Hash(line) + '\n';
}

[[noreturn]] void Damaged(const std::string& why) {
    throw DamagedJournal("Прерванный прогон не продолжить: " + why);
}

Visit ParseVisit(const std::vector<std::string>& f, const SavedRun& run) {
    if (f.size() != 14)
        Damaged("запись посещения повреждена");
    const auto domain = NumberOf<std::size_t>(f[1]);
    const auto service = NumberOf<std::size_t>(f[2]);
    const auto attempt = NumberOf<int>(f[3]);
    const auto outcome = OutcomeOf(f[4]);
    const auto status = NumberOf<int>(f[5]);
    const auto shows = ShowsOf(f[9]);
    const auto retry_after = NumberOf<int>(f[10]);
    const auto seconds = NumberOf<double>(f[6]);
    if (!seconds || !domain || *domain >= run.domains.size() || !service ||
        *service >= run.templates.Count() || !attempt || (*attempt != 1 && *attempt != 2) ||
        !outcome || !status || !shows || !retry_after)
        Damaged("запись посещения повреждена");
    Visit v;
    v.domain = *domain;
    v.service = *service;
    v.attempt = *attempt;
    v.outcome = *outcome;
    v.status = *status;
    v.seconds = *seconds;
    v.error = from_utf8(f[7]);
    v.note = from_utf8(f[8]);
    v.domain_shown = *shows;
    v.retry_after = *retry_after;
    v.service_template = from_utf8(f[11]);
    v.address = from_utf8(f[12]);
    return v;
}

} // namespace

std::string ListFingerprint(std::string_view bytes) {
    return Hash(bytes);
}

std::filesystem::path RunJournal::File(const std::filesystem::path& result_dir) {
    return result_dir / kName;
}

std::optional<SavedRun> RunJournal::Load(const std::filesystem::path& result_dir) {
    std::string text;
    try {
        if (!std::filesystem::exists(File(result_dir)))
            return std::nullopt;
        text = ReadListBytes(File(result_dir));
    } catch (const Error& e) {
        Damaged(e.what());
    }
    SavedRun run;
    std::size_t at = 0;
    bool begun = false;
    bool head = true;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // cut short as the program died: that visit was not done
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (head) {
            head = false;
            if (line.rfind(kMagic, 0) != 0)
                Damaged("это не журнал прогона");
            if (line != std::string(kMagic) + ' ' + std::to_string(kVersion))
                Damaged("журнал другой версии программы");
            continue;
        }
        const auto records = ParseCsv(line);
        if (records.size() != 1 || records[0].empty())
            Damaged("строка журнала повреждена");
        const auto& f = records[0];
        if (f[0] == "visit") {
            if (!begun)
                Damaged("журнал оборван");
            if (Hash(line.substr(0, line.rfind(','))) != f.back())
                Damaged("запись посещения повреждена");
            run.visits.push_back(ParseVisit(f, run));
        } else if (f[0] == "begun" && f.size() == 1 && !begun) {
            begun = true;
        } else if (begun || f.size() != 2) {
            Damaged("строка журнала повреждена");
        } else if (f[0] == "lanes") {
            const auto lanes = NumberOf<std::size_t>(f[1]);
            if (!lanes || *lanes < 1 || *lanes > 8)
                Damaged("число браузеров не от 1 до 8");
            run.lanes = *lanes;
        } else if (f[0] == "pause") {
            run.pause = from_utf8(f[1]);
        } else if (f[0] == "list") {
            run.list_fingerprint = f[1];
        } else if (f[0] == "domain") {
            const std::u16string domain = from_utf8(f[1]);
            if (domain.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos)
                Damaged("домен «" + f[1] + "» не может быть именем файла");
            run.domains.push_back(domain);
        } else if (f[0] == "template") {
            run.templates.Add(from_utf8(f[1]));
        } else {
            Damaged("строка журнала повреждена");
        }
    }
    if (!begun)
        Damaged("журнал оборван");
    return run;
}

void RunJournal::PutAside(const std::filesystem::path& result_dir) {
    std::error_code ec;
    std::filesystem::rename(File(result_dir), result_dir / "run-journal.damaged.txt", ec);
}

void RunJournal::Remove(const std::filesystem::path& result_dir) {
    std::error_code ec;
    std::filesystem::remove(File(result_dir), ec);
}

void RunJournal::Begin(const std::filesystem::path& result_dir, const SavedRun& run) {
    Close();
    std::string head = std::string(kMagic) + ' ' + std::to_string(kVersion) + '\n';
    head += "lanes," + std::to_string(run.lanes) + '\n';
    head += "pause," + OneLine(run.pause) + '\n';
    head += "list," + run.list_fingerprint + '\n';
    for (const auto& domain : run.domains)
        head += "domain," + CsvField(to_utf8(domain)) + '\n';
    for (const auto& t : run.templates)
        head += "template," + CsvField(to_utf8(t)) + '\n';
    head += "begun\n";
    ReplaceFile(result_dir, kName, head);
    Open(File(result_dir));
}

void RunJournal::Reopen(const std::filesystem::path& result_dir) {
    Close();
    Open(File(result_dir));
}

void RunJournal::Open(const std::filesystem::path& file) {
    path_ = file;
    file_ = FileDescriptor(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file_.valid())
        throw create_error(file, errno);
}

void RunJournal::Append(const Visit& visit) {
    if (!file_.valid())
        return;
    // One write of the whole line: a line is in the file whole, or cut
    // short only where the program died writing it.
    const std::string line = VisitLine(visit);
    const ssize_t written = ::write(file_.get(), line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size()) || ::fdatasync(file_.get()) != 0) {
        const int error = written < 0 ? errno : ENOSPC;
        Close();
        throw create_error(path_, error);
    }
}

std::size_t SavedRun::VisitsLeft() const {
    std::set<std::pair<std::size_t, std::size_t>> first, second, owed;
    for (const Visit& v : visits) {
        if (v.outcome == VisitOutcome::Stopped || v.outcome == VisitOutcome::Replaced)
            continue;
        (v.attempt == 1 ? first : second).insert({v.domain, v.service});
        if (v.attempt == 1 && WorthASecondTry(v))
            owed.insert({v.domain, v.service});
    }
    std::size_t left = domains.size() * templates.Count() - first.size();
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
    std::size_t done = 0;
    for (const std::size_t t : tries)
        done += t == templates.Count();
    const std::size_t left = VisitsLeft();
    return u"Прогон прерван: " + NumberText(done) + u" из " +
           CountWithNoun(domains.size(), u"домена", u"доменов", u"доменов") + u", осталось " +
           GroupedNumberText(left) + u" " +
           std::u16string(NounFor(left, u"посещение", u"посещения", u"посещений"));
}

} // namespace quillet

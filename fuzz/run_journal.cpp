// Reading an interrupted run back: any bytes as result/run-journal.sqlite,
// through the journal's reading, the restoring of its visits into the record
// and the schedule, to what is left. Whatever the file holds, the program
// neither fails nor leaves a pair of the run unvisited, and the visits it
// makes are the ones it said were left.
#include "store/run_journal.h"
#include "base/error.h"
#include "engine/run_record.h"
#include "engine/visit_schedule.h"
#include "fuzz_support.h"

#include <fstream>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = fuzz::scratch_folder();
    quillet::SqliteFile::Remove(RunJournal::File(folder));
    std::ofstream(RunJournal::File(folder), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::optional<SavedRun> run;
    try {
        run = RunJournal::Load(folder);
    } catch (const DamagedJournal&) {
        return 0; // told, and put aside
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // On a disk that works, only what the file holds can be at fault:
        // taken for a failure of the disk, the journal would stay unread at
        // every start, never put aside.
        fuzz::mismatch("what the file holds was told as a failure of the disk");
    }
    if (!run)
        return 0;
    (void)run->Summary();
    // A run of more pairs than a fuzz input can sensibly hold is read, not
    // driven to its end.
    if (run->domains.size() * run->templates.Count() <= 20'000)
        GoOn(*run);
    return 0;
}

#include "runs/shard_merge.h"

#include "base/file_errors.h"
#include "engine/shard_plan.h"
#include "lists/link_lists.h"
#include "lists/string_list.h"
#include "reports/thumbnails.h"
#include "runs/run_results.h"
#include "store/run_journal.h"
#include "store/service_record.h"
#include "texts/command_line_texts.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

namespace quillet {

namespace {

[[noreturn]] void Refuse(const std::string& why) {
    throw MergeRefused(texts::CannotMerge(why));
}

// The shard's record, as it ended.
SavedRun ReadShard(const std::filesystem::path& result_dir, const Shard& shard) {
    const std::filesystem::path folder = result_dir / shard.Name();
    const std::string name = shard.Name();
    std::error_code ec;
    if (std::filesystem::exists(RunJournal::File(folder), ec))
        Refuse(
            texts::ShardUnfinished(name, display_name(RunJournal::File(folder)), shard.Option()));
    std::optional<SavedRun> run;
    try {
        run = RunJournal::Read(RunJournal::ShardRecord(folder));
    } catch (const Error& e) {
        Refuse(texts::ShardUnreadable(name, e.what()));
    }
    if (!run)
        Refuse(texts::ShardMissing(name, display_name(RunJournal::ShardRecord(folder))));
    if (run->shard != shard || run->ended == 0)
        Refuse(texts::ShardRecordOfAnother(name, display_name(RunJournal::ShardRecord(folder))));
    if (run->unreadable > 0)
        Refuse(texts::ShardRecordDamaged(name));
    return std::move(*run);
}

// Each shard made exactly the first tries of its own hosts.
void ExpectShares(const std::vector<SavedRun>& shards) {
    const SavedRun& run = shards.front();
    const ShardPlan plan(run.domains, run.templates, shards.size());
    for (std::size_t i = 0; i < shards.size(); ++i) {
        std::set<std::pair<std::size_t, std::size_t>> made;
        for (const Visit& v : shards[i].visits) {
            if (v.attempt != 1 || !Concluded(v))
                continue;
            if (plan.ShardOf(plan.PairHost(v.domain, v.service)) != i)
                Refuse(texts::ShardVisitedAnothersHost(shards[i].shard->Name(),
                                                       plan.PairHost(v.domain, v.service)));
            made.insert({v.domain, v.service});
        }
        if (made.size() != plan.VisitsOf(i))
            Refuse(texts::ShardMadeOtherVisits(shards[i].shard->Name(), made.size(),
                                               plan.VisitsOf(i)));
    }
}

// The domain's pictures, taken by the shards that visited it, in
// result/thumbs/<domain>/. Linked, not moved: the shards keep theirs, so
// that merging again gives the same folder.
void GatherThumbnails(const std::filesystem::path& result_dir, const std::vector<SavedRun>& shards,
                      const std::u16string& domain) {
    ClearThumbnails(result_dir, domain);
    const auto to = ThumbnailFolder(result_dir, domain);
    if (!to)
        return;
    for (const SavedRun& shard : shards) {
        const auto from = ThumbnailFolder(result_dir / shard.shard->Name(), domain);
        std::error_code error;
        // A shard without this folder gives an end iterator, so the loop passes it over.
        for (const auto& entry : std::filesystem::directory_iterator(*from, error)) {
            if (!entry.is_regular_file(error))
                continue;
            std::filesystem::create_directories(*to, error);
            // Neither call overwrites, so where two shards have a picture of one name the first
            // shard's stays. A picture that cannot be copied is left out without an error.
            std::filesystem::create_hard_link(entry.path(), *to / entry.path().filename(), error);
            if (error) // another file system
                std::filesystem::copy_file(entry.path(), *to / entry.path().filename(), error);
        }
    }
}

} // namespace

void MergeShards(std::size_t count, const std::filesystem::path& result_dir,
                 const std::filesystem::path& good_txt, const CodePage& code_page,
                 std::int64_t wall_now) {
    std::vector<SavedRun> shards;
    for (std::size_t i = 0; i < count; ++i) {
        SavedRun run = ReadShard(result_dir, {i, count});
        if (i > 0 && run.domains != shards.front().domains)
            Refuse(texts::ShardOtherDomains(run.shard->Name(), shards.front().shard->Name()));
        if (i > 0 && (run.list_fingerprint != shards.front().list_fingerprint ||
                      run.templates.lines() != shards.front().templates.lines()))
            Refuse(texts::ShardOtherList(run.shard->Name(), shards.front().shard->Name()));
        shards.push_back(std::move(run));
    }
    const SavedRun& first = shards.front();
    std::string bytes;
    try {
        bytes = ReadListBytes(good_txt);
    } catch (const Error& e) {
        Refuse(e.what());
    }
    if (ListFingerprint(bytes) != first.list_fingerprint)
        Refuse(texts::ListNotTheShards(first.shard->Name()));
    ExpectShares(shards);

    RunResults results(result_dir, [wall_now] { return wall_now; });
    // Every shard's visits by domain, in the run's order: try, then place.
    // The services' history dates them by the end of their shard.
    std::vector<std::vector<Visit>> rows(first.domains.size());
    for (const SavedRun& shard : shards) {
        const std::int64_t ago = std::clamp<std::int64_t>(wall_now - shard.ended, 0, 2'000'000);
        for (Visit visit : shard.visits) {
            if (!Concluded(visit))
                continue;
            visit.requested_at = static_cast<std::uint32_t>(-ago * 1000);
            rows[visit.domain].push_back(std::move(visit));
        }
    }
    for (std::size_t d = 0; d < rows.size(); ++d) {
        InRunOrder(rows[d]);
        if (!rows[d].empty())
            results.Keep([&] {
                GatherThumbnails(result_dir, shards, first.domains[d]);
                results.Report(first.domains[d], rows[d], first.templates);
            });
        results.Tally(rows[d]);
    }
    StringList list;
    results.Keep([&] { list.LoadFromFile(good_txt, code_page); });
    const LinkListTarget target{result_dir, code_page};
    for (const auto& domain : first.domains)
        results.Keep(
            [&] { WriteLinkLists(list, domain, target, [](LinkListKind) { return true; }); });
    // The run is added to the history once, however often it is merged.
    std::string run = DomainsFingerprint(first.domains) + ' ' + first.list_fingerprint;
    for (const SavedRun& shard : shards)
        run += ' ' + std::to_string(shard.ended);
    ServiceRecord services;
    services.Load(result_dir);
    results.Keep(
        [&] { results.RecordServices(services, first.domains, good_txt, code_page, 0, run); });
    if (const auto& error = results.first_error())
        throw *error;
}

} // namespace quillet

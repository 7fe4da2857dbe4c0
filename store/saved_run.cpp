/*
 * Works out from an interrupted run's saved visits what it did and still owes, and replays them
 * into the run that goes on. VisitsLeft and Summary reduce the visits to domain and service pairs,
 * so a pair recorded twice counts once. Summary takes each domain's share from PairsOf and the
 * remainder from VisitsLeft. The fingerprints are fixed-width hex text, to be compared as strings.
 */
#include "store/saved_run.h"

#include "base/utf.h"
#include "engine/run_record.h"
#include "engine/shard_plan.h"
#include "engine/visit_schedule.h"
#include "texts/run_texts.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace quillet {

namespace {

// FNV-1a, 64 bits: enough to tell a changed list.
std::string Hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // Through unsigned char: where char is signed, bytes from 0x80 up would be sign-extended
        // and give another hash.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace

std::string ListFingerprint(std::string_view bytes) {
    return Hash(bytes);
}

std::string DomainsFingerprint(const std::vector<std::u16string>& domains) {
    std::string lines;
    // The newline keeps the boundaries between names in the hash: "ab", "c" and "a", "bc" give
    // different bytes.
    for (const auto& domain : domains)
        lines += to_utf8(domain) + '\n';
    return Hash(lines);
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
    // 10 domains and 3 services make 30: 12 first tries concluded leave 18, and 2 second tries
    // owed, 1 of them made, bring it to 19.
    std::size_t left = domains.size() * templates.Count();
    if (shard)
        left = ShardPlan(domains, templates, shard->count).VisitsOf(shard->index);
    // Clamped, so that more recorded pairs than planned give 0 and not a wrapped size_t.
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
    return texts::InterruptedRun(done, domains.size(), left);
}

} // namespace quillet

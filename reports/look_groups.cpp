/*
 * A single pass sorts the visits into groups. Each visit is compared only with the first page of
 * earlier groups, never with later members, so the visits' order can change the result.
 */
#include "reports/look_groups.h"

#include <bit>

namespace quillet {

int LookDistance(std::uint64_t a, std::uint64_t b) {
    // XOR leaves a 1 wherever the bits differ: 1100 and 1010 give 0110, a distance of 2.
    return std::popcount(a ^ b);
}

std::vector<std::vector<std::size_t>> GroupsByLook(const std::vector<Visit>& visits) {
    std::vector<std::vector<std::size_t>> groups;
    // The groups that pages may join, by their first page's look.
    std::vector<std::pair<std::uint64_t, std::size_t>> firsts;
    for (std::size_t i = 0; i < visits.size(); ++i) {
        const Visit& v = visits[i];
        if (v.outcome != VisitOutcome::Loaded || !v.look) {
            groups.push_back({i});
            continue;
        }
        bool joined = false;
        for (const auto& [look, group] : firsts)
            if (LookDistance(look, *v.look) <= kAlikeBits) {
                groups[group].push_back(i);
                joined = true;
                break;
            }
        if (!joined) {
            // groups.size() is read before the push below, so it is the index the new group is
            // about to get.
            firsts.emplace_back(*v.look, groups.size());
            groups.push_back({i});
        }
    }
    return groups;
}

} // namespace quillet

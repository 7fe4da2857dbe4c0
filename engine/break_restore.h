// What a run interrupted had done before its break.
#pragma once

#include "engine/pair_key.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet {

// A run restored after a break is told the visits it made, in any order,
// before its first take. Its lines walk past the pairs done then, each
// line through its own sorted pairs with a cursor, so a domain costs
// nothing more for having been restored. While it is restored, a first try
// told twice counts once, and a second try told finds the one owed it.
class BreakRestore {
public:
    bool restoring() const { return restoring_; }
    // The first take: nothing more is restored, and what only the restore
    // needed is let go.
    void End();

    // The first try of the pair is told; false when it was told before.
    bool FirstTry(const PairKey& key) { return seen_.insert(Packed(key)).second; }
    // The pair's second try stands at `index` among those owed.
    void Owed(const PairKey& key, std::size_t index) { owed_at_[Packed(key)] = index; }
    std::optional<std::size_t> OwedAt(const PairKey& key) const;
    // The second tries owed have gone to their lines.
    void ForgetOwed() { owed_at_.clear(); }

    // The pair, done before the break, stands in line `line`.
    void Done(std::uint32_t line, const PairKey& key);
    // Sorts the lines told of since; true when there were any, for their
    // walks to move past them.
    bool SortLines();
    // The pair was done before the break. A line asks in run order: its
    // cursor only moves on.
    bool Has(std::uint32_t line, const PairKey& key) {
        if (line >= lines_.size())
            return false;
        LinePairs& pairs = lines_[line];
        while (pairs.next < pairs.done.size() && pairs.done[pairs.next] < key)
            ++pairs.next;
        return pairs.next < pairs.done.size() && pairs.done[pairs.next] == key;
    }
    // The lines are made anew from the first domain no line has reached,
    // past every pair done before the break.
    void ClearLines() { lines_.clear(); }

private:
    struct LinePairs {
        std::vector<PairKey> done; // sorted once the restore ends
        std::size_t next = 0;
    };
    static std::uint64_t Packed(const PairKey& key) {
        return (std::uint64_t{key.domain} << 32) | std::uint64_t{key.service};
    }

    bool restoring_ = true;
    bool unsorted_ = false;
    std::vector<LinePairs> lines_; // by line
    std::unordered_set<std::uint64_t> seen_;
    std::unordered_map<std::uint64_t, std::size_t> owed_at_;
};

} // namespace quillet

#include "engine/break_restore.h"

#include <algorithm>

namespace quillet {

void BreakRestore::End() {
    restoring_ = false;
    owed_at_ = {};
    seen_ = {};
}

std::optional<std::size_t> BreakRestore::OwedAt(const PairKey& key) const {
    const auto owed = owed_at_.find(Packed(key));
    if (owed == owed_at_.end())
        return std::nullopt;
    return owed->second;
}

void BreakRestore::Done(std::uint32_t line, const PairKey& key) {
    if (line >= lines_.size())
        lines_.resize(line + std::size_t{1});
    lines_[line].done.push_back(key);
    unsorted_ = true;
}

bool BreakRestore::SortLines() {
    if (!unsorted_)
        return false;
    unsorted_ = false;
    for (LinePairs& pairs : lines_)
        std::sort(pairs.done.begin(), pairs.done.end());
    return true;
}

} // namespace quillet

#include "engine/ready_set.h"

namespace quillet {

std::uint32_t ReadySet::Add(Candidate candidate) {
    std::uint32_t id = 0;
    if (unused_.empty()) {
        id = static_cast<std::uint32_t>(candidates_.size());
        candidates_.push_back(std::move(candidate));
    } else {
        id = unused_.back();
        unused_.pop_back();
        candidates_[id] = std::move(candidate);
    }
    waiting_.insert({candidates_[id].key, id});
    return id;
}

void ReadySet::Put(std::uint32_t id, Candidate candidate) {
    candidates_[id] = std::move(candidate);
    waiting_.insert({candidates_[id].key, id});
}

void ReadySet::Drop(std::uint32_t id) {
    Unlist(id);
    candidates_[id] = Candidate{};
    unused_.push_back(id);
}

void ReadySet::HostFreed(HostSlots::Id slot) {
    const auto parked = on_host_.find(slot);
    if (parked == on_host_.end())
        return;
    for (const std::uint32_t id : parked->second)
        Ready(id);
    on_host_.erase(parked);
}

void ReadySet::Clear() {
    candidates_.clear();
    unused_.clear();
    ready_.clear();
    waiting_.clear();
    on_host_.clear();
}

} // namespace quillet

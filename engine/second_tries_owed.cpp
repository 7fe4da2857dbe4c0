#include "engine/second_tries_owed.h"

#include <algorithm>

namespace quillet {

std::optional<SecondTry> SecondTriesOwed::Owe(const PairKey& first, const std::string& host,
                                              const Visit& visit, std::int64_t now) {
    if (!WorthASecondTry(visit))
        return std::nullopt;
    SecondTry retry{first, texts_.Id(visit.service_template), hosts_.Id(host), now};
    // A server that says when to come back is heard, within reason.
    if (const auto wait = AskedWait(visit))
        retry.not_before = now + *wait;
    ++added_;
    ++untaken_;
    return retry;
}

std::size_t SecondTriesOwed::Keep(const SecondTry& retry) {
    kept_.push_back(retry);
    return kept_.size() - 1;
}

bool SecondTriesOwed::MadeBefore(std::size_t index) {
    if (kept_[index].done)
        return false;
    kept_[index].done = true;
    --untaken_;
    return true;
}

std::vector<SecondTry> SecondTriesOwed::Start() {
    started_ = true;
    std::vector<SecondTry> owed = std::move(kept_);
    kept_.clear();
    // In list order, domain by domain, whatever order the first tries ended in.
    std::stable_sort(owed.begin(), owed.end(),
                     [](const SecondTry& a, const SecondTry& b) { return a.key < b.key; });
    return owed;
}

} // namespace quillet

#include "engine/domain_progress.h"

namespace quillet {

void DomainProgress::CountFromFresh(std::size_t places, std::size_t foreign) {
    if (counts_.empty() || counts_.back().from != fresh_)
        counts_.push_back({fresh_});
    counts_.back().places = places;
    counts_.back().foreign = foreign;
    first_total_ = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        const Count& count = counts_[i];
        const std::size_t end = i + 1 < counts_.size() ? counts_[i + 1].from : domains_.size();
        first_total_ += (end - std::min(count.from, end)) * (count.places - count.foreign);
    }
}

void DomainProgress::CountNone() {
    counts_ = {{0, 0, 0}};
    first_total_ = 0;
}

void DomainProgress::PassOver(std::size_t domain) {
    Touch(domain);
    PassForeign(domain);
}

void DomainProgress::PassForeign(std::size_t domain) {
    FirstDone(domain);
    ++first_taken_;
}

void DomainProgress::Restored(std::size_t domain) {
    PassOver(domain);
    Reach(domain);
}

} // namespace quillet

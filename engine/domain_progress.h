// How far a run is with each of its domains, and how many pairs it has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace quillet {

// Each domain's first tries done and second tries open, whether any of
// its pairs was taken, and the run's first tries in all. The list in use
// can change as the run goes: a domain counts the services of the list it
// was begun with, so the number of services is kept from which domain on
// it holds, not per domain.
class DomainProgress {
public:
    // From domain `from` on, `places` services a domain, `foreign` of them
    // another shard's for every domain.
    struct Count {
        std::size_t from = 0, places = 0, foreign = 0;
    };

    explicit DomainProgress(std::size_t domains) : domains_(domains) {}
    std::size_t size() const { return domains_.size(); }

    // The domains from the first one no line has reached have `places`
    // services, `foreign` of them another shard's.
    void CountFromFresh(std::size_t places, std::size_t foreign);
    // No first tries at all: a round whose first tries were made by others.
    void CountNone();
    const Count& CountOf(std::size_t domain) const {
        const auto after =
            std::upper_bound(counts_.begin(), counts_.end(), domain,
                             [](std::size_t d, const Count& count) { return d < count.from; });
        return *std::prev(after);
    }

    // The first domain no line has reached: the domains before it keep
    // their number of services when the list changes.
    std::size_t fresh() const { return fresh_; }
    void Reach(std::size_t domain) { fresh_ = std::max(fresh_, domain + 1); }
    void ReachEnd() { fresh_ = domains_.size(); }

    // A pair of the domain was taken: it has begun.
    void Touch(std::size_t domain) { domains_[domain].touched = true; }
    void TakeFirst(std::size_t domain) {
        Reach(domain);
        ++first_taken_;
    }
    // A first try taken goes again: the one taken did not count.
    void UntakeFirst() { --first_taken_; }
    void FirstDone(std::size_t domain) {
        ++domains_[domain].done;
        ++first_done_;
    }
    // A first try the list no longer reaches: done without a visit, and
    // the domain counts as begun.
    void PassOver(std::size_t domain);
    // Another shard's first try: done as far as this run is concerned, and
    // nothing of the domain begins with it.
    void PassForeign(std::size_t domain);
    // A first try made before the run's break.
    void Restored(std::size_t domain);
    void OweSecondTry(std::size_t domain) { ++domains_[domain].second_tries_open; }
    void SecondTryEnded(std::size_t domain) { --domains_[domain].second_tries_open; }

    bool Started(std::size_t domain) const { return domains_[domain].touched; }
    bool FirstTriesDone(std::size_t domain) const {
        const Count& count = CountOf(domain);
        return domains_[domain].done + count.foreign == count.places;
    }
    bool Finished(std::size_t domain) const {
        return FirstTriesDone(domain) && domains_[domain].second_tries_open == 0;
    }
    std::size_t first_total() const { return first_total_; }
    bool AllFirstTaken() const { return first_taken_ == first_total_; }
    bool AllFirstDone() const { return first_done_ == first_total_; }

private:
    struct Domain {
        std::uint32_t done = 0;
        std::uint32_t second_tries_open = 0;
        bool touched = false;
    };
    std::vector<Domain> domains_;
    std::vector<Count> counts_; // by `from`, ascending
    std::size_t first_total_ = 0, first_taken_ = 0, first_done_ = 0;
    std::size_t fresh_ = 0;
};

} // namespace quillet

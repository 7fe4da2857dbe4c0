// The part of a run a shard visits, when the run is split across machines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace quillet {

// A shard visits only the pairs whose host is its own; the others are
// another shard's, done as far as this one is concerned and no part of
// what it plans. A template whose one host is another shard's is passed
// over whole; one whose host depends on the domain is judged pair by pair.
class ShardShare {
public:
    void Set(std::function<bool(const std::string& host)> mine) { mine_ = std::move(mine); }
    bool split() const { return static_cast<bool>(mine_); }

    // Every pair of the template whose fixed host is `host` ("" where the
    // host depends on the domain) is another shard's.
    bool ForeignTemplate(const std::string& host) const {
        return mine_ && !host.empty() && !mine_(host);
    }
    // The pair whose host `host_of()` gives is another shard's; the host
    // is worked out only for a run that is split.
    template <typename HostOf> bool ForeignPair(HostOf host_of) const {
        return mine_ && !mine_(host_of());
    }

    // Pairs passed over one by one as another shard's.
    void Passed() { ++passed_; }
    std::size_t passed() const { return passed_; }

private:
    std::function<bool(const std::string&)> mine_;
    std::size_t passed_ = 0;
};

} // namespace quillet

// How far ahead of the run's slowest domain its lines may go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillet {

// A line walks the domains by itself, so a slow or held host would leave
// the others to open every domain of the run, each domain's record held
// until its last pair is done. So a first try goes at most about 100,000
// pairs ahead of the first domain whose first tries are not all done; one
// beyond that waits at the window's end until the window moves.
class LookAheadWindow {
public:
    static constexpr std::size_t kPairs = 100'000;

    // The window for domains of `places` services each: two domains at
    // least, so that a list longer than the window still moves.
    void Size(std::size_t places);
    std::size_t domains() const { return window_; }
    // The first domain whose first tries are not all done.
    std::size_t open_from() const { return open_from_; }

    // A first try of `domain` would go past the window's end.
    bool Beyond(std::size_t domain) const { return domain >= open_from_ + window_; }
    void Park(std::uint32_t candidate) { parked_.push_back(candidate); }
    // Moves past the domains for which `done(domain)` says their first
    // tries are done, up to `domains`; when it moved, every candidate
    // parked at its end goes to `release`, once.
    template <typename Done, typename Release>
    void Move(std::size_t domains, Done done, Release release) {
        const std::size_t from = open_from_;
        while (open_from_ < domains && done(open_from_))
            ++open_from_;
        if (open_from_ == from)
            return;
        for (const std::uint32_t candidate : parked_)
            release(candidate);
        parked_.clear();
    }
    // Forgets what was parked (the candidates are made anew).
    void Clear() { parked_.clear(); }

private:
    std::size_t open_from_ = 0;
    std::size_t window_ = 1;
    std::vector<std::uint32_t> parked_;
};

} // namespace quillet

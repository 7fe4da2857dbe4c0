// The second tries a run owes, and when each may go.
#pragma once

#include "engine/interned_texts.h"
#include "engine/pair_key.h"
#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillet {

// A second try owed: its template and host as the first try had them,
// kept once each, and the first moment it may go.
struct SecondTry {
    PairKey key;
    std::uint32_t text = 0; // the template, in texts()
    std::uint32_t host = 0; // in hosts()
    std::int64_t not_before = 0;
    bool done = false; // made before the run's break
};

// A first try that failed, timed out, or was answered 429 or 5xx is owed
// a second one. They are kept until every first try is done, and then go
// in run order whatever order the first tries ended in. One whose server
// asked for a wait (Retry-After) waits that long, ten minutes at most, in
// an order of wake times, so the others go on meanwhile and a wait costs
// nothing until it ends.
class SecondTriesOwed {
public:
    explicit SecondTriesOwed(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    // Every first try is done: second tries are what is left.
    bool started() const { return started_; }

    // The second try `visit`, the first try of `first` asked of `host`,
    // is owed at `now`; none where it is worth none.
    std::optional<SecondTry> Owe(const PairKey& first, const std::string& host, const Visit& visit,
                                 std::int64_t now);
    // Keeps a second try owed before they start; returns its place.
    std::size_t Keep(const SecondTry& retry);
    // The one at `index` was made before the break; false when it was
    // told so already.
    bool MadeBefore(std::size_t index);
    // They start: the ones kept, in run order.
    std::vector<SecondTry> Start();
    void Taken() { --untaken_; }
    void Untaken() { ++untaken_; }

    // A second try's candidate waits until `at`.
    void Snooze(std::int64_t at, std::uint32_t candidate) { not_due_.insert({at, candidate}); }
    // Each candidate whose wait is over by `now` goes to `wake`, once.
    template <typename Wake> void WakeDue(std::int64_t now, Wake wake) {
        while (!not_due_.empty() && not_due_.begin()->first <= now) {
            wake(not_due_.begin()->second);
            not_due_.erase(not_due_.begin());
        }
    }
    // When the first wait ends.
    std::optional<std::int64_t> NextWake() const {
        if (not_due_.empty())
            return std::nullopt;
        return not_due_.begin()->first;
    }

    const Interned<std::u16string>& texts() const { return texts_; }
    const Interned<std::string>& hosts() const { return hosts_; }
    // Owed in all, and not yet taken.
    std::size_t added() const { return added_; }
    std::size_t untaken() const { return untaken_; }

private:
    bool enabled_ = false;
    bool started_ = false;
    std::vector<SecondTry> kept_;
    std::set<std::pair<std::int64_t, std::uint32_t>> not_due_; // (time, candidate)
    Interned<std::u16string> texts_;
    Interned<std::string> hosts_;
    std::size_t added_ = 0, untaken_ = 0;
};

} // namespace quillet

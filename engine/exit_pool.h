// The ways out a run's requests take: a proxy each, or the one direct way.
#pragma once

#include "browser/proxy.h"
#include "engine/host_slots.h"
#include "engine/pair_key.h"
#include "engine/visit.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quillet {

// Which exit each lane goes by, and which exits are set aside. Lanes are
// given the proxies round robin; with more lanes than proxies they share
// them, and the spare ones of more proxies than lanes stand in for those
// set aside. A visit's end says what its exit is worth:
// - a proxy that cannot be reached, refuses, or wants credentials it was
//   not given or turned down is set aside at once;
// - a proxy's visit that failed, timed out or got a gateway's error page
//   (a proxy's own, often) is under suspicion: it goes again through
//   another proxy, and counts only if it fails there too;
// - a proxy whose visits time out twice in a row while their hosts load
//   through others is set aside.
// The visit a proxy spoiled goes again and is no try of its service. One
// set aside is open again after a rest, longer each time it is set aside
// again with no visit through it loaded meanwhile.
class ExitPool {
public:
    using Exit = HostSlots::Exit;

    // No proxies: one exit, direct, never set aside.
    ExitPool() = default;
    explicit ExitPool(std::vector<Proxy> proxies);
    // The run has `lanes` lanes: they are given the exits round robin,
    // unless they have them already.
    void SetLanes(std::size_t lanes);

    bool proxied() const { return !proxies_.empty(); }
    std::size_t size() const { return std::max<std::size_t>(proxies_.size(), 1); }
    std::size_t open() const;
    bool open(Exit exit) const { return exits_[exit].open; }
    // The proxy of the exit; none for the direct one.
    const Proxy* ProxyOf(Exit exit) const { return proxied() ? &proxies_[exit] : nullptr; }
    // Its proxy's "host:port"; "" for the direct one.
    std::string NameOf(Exit exit) const { return proxied() ? proxies_[exit].Name() : ""; }
    // The exit lane k goes by now.
    Exit ExitOf(std::size_t lane) const { return lane < lanes_.size() ? lanes_[lane] : 0; }

    enum class Call {
        Counts,   // the visit is the service's
        Again,    // its proxy spoiled it: it goes again, avoiding `avoid`
        NoneLeft, // ... and no proxy is left to go through
    };
    struct Judgement {
        Call call = Call::Counts;
        std::vector<Exit> avoid;
    };
    // The visit of `pair` through `exit` ended at `now` (ms of the run's
    // clock); `before` are the exits earlier goes of it failed through
    // under suspicion.
    Judgement Ended(const VisitPair& pair, Exit exit, const Visit& visit,
                    const std::vector<Exit>& before, std::int64_t now);
    // The exits set aside whose rest is over by `now`, open again.
    std::vector<Exit> Rested(std::int64_t now);
    // When the first rest ends.
    std::optional<std::int64_t> NextRestEnd() const;

    // The first rest, doubled each time up to the longest.
    static constexpr std::int64_t kFirstRest = 60'000;
    static constexpr std::int64_t kLongestRest = 16 * 60'000;
    // Timeouts in a row, each while its host loaded through another proxy,
    // that set a proxy aside.
    static constexpr int kTimeoutsInARow = 2;

private:
    struct State {
        bool open = true;
        std::int64_t back_at = 0; // when set aside: when its rest ends
        std::int64_t rest = kFirstRest;
        int timeouts = 0; // in a row, each confirmed
    };
    // A visit gone again because of its exit: what was held against it.
    struct Suspicion {
        Exit exit;
        bool timeout;
    };
    using PairOf = std::tuple<std::size_t, std::size_t, int>;
    static PairOf Key(const VisitPair& pair) { return {pair.domain, pair.service, pair.attempt}; }

    void SetAside(Exit exit, std::int64_t now);
    // The lanes on a proxy set aside move to the open exits with fewest
    // lanes; one open again takes a lane from the exit with most.
    void MoveLanesOff(Exit exit);
    void MoveALaneTo(Exit exit);
    std::size_t LanesOn(Exit exit) const;
    // Another open exit than these.
    bool OtherOpen(Exit exit, const std::vector<Exit>& before) const;
    // What the visit's end says of the exits its earlier goes suspected.
    void Settle(const VisitPair& pair, const Visit& visit, std::int64_t now);

    std::vector<Proxy> proxies_;
    std::vector<State> exits_ = {State{}};
    std::vector<Exit> lanes_;
    std::map<PairOf, std::vector<Suspicion>> suspected_;
};

} // namespace quillet

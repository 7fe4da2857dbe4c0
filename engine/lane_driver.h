// The one loop every run visits its services with: any number of lanes
// (a browser each) driven from one schedule on the event loop.
#pragma once

#include "engine/event_loop.h"
#include "engine/exit_pool.h"
#include "engine/lane.h"
#include "engine/lane_throttle.h"
#include "engine/visit_schedule.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quillet {

// How a run's lanes go about their visits.
struct LaneRules {
    // The address of a template for a domain.
    std::function<std::u16string(const std::u16string& service_template,
                                 const std::u16string& domain)>
        address;
    // The pause after a visit in milliseconds, read after each request; what
    // it throws ends the run there.
    std::function<std::int32_t()> pause;
    // A page is waited for at most the longer of this and the pause.
    std::int32_t page_wait = 30'000;
    // What to look for on a domain's pages.
    std::function<PageQuestion(const std::u16string& domain, const Visit& visit)> question;
    // Where a request the browser refuses is told; the service is then done
    // without a visit. Without it the refusal ends the run.
    std::function<void()> refused;
};

// What a run shows and keeps as its lanes go.
struct LaneEvents {
    // Lane k is about to ask for this visit's page.
    std::function<void(std::size_t lane, const Visit& visit)> asking;
    // ... and has asked for it.
    std::function<void(std::size_t lane, VisitId visit)> asked;
    // Its visit is over (loaded, failed, given up or stopped).
    std::function<void(std::size_t lane, VisitId visit)> ended;
    // A lane is free, but the pairs left wait for this host ("" when they
    // wait for nothing in particular any more).
    std::function<void(const std::string& host)> waiting;
    // Only `allowed` of the lanes go on pages now, for the reason given
    // (none when all of them go again).
    std::function<void(std::size_t allowed, std::size_t lanes, LaneThrottle::Reason why)> held_back;
    // Of the run's proxies, `open` are in use now (told at the start and
    // when it changes; never for a run without proxies).
    std::function<void(std::size_t open, std::size_t all)> proxies;
    // Every proxy is set aside: the lanes stop, as "Стоп" stops them.
    std::function<void()> no_proxy_left;
};

// How much of the schedule one Run goes through.
struct RunSpan {
    std::size_t visits = static_cast<std::size_t>(-1);
    // Whether to wait for pairs that must wait for their time, or return.
    bool wait_for_held = true;
    // Whether the looks of the pages still to come are waited for before
    // Run returns; a caller that goes on with the same lanes and record
    // may let them come later, and waits for them itself.
    bool await_looks = true;
};

// Each free lane takes the next pair it may visit, asks for its page, waits
// for that page (and no other), then rests for the rest of the pause, while
// the other lanes do the same. With one lane this is the plain run: one
// request at a time, each followed by its pause.
class LaneDriver {
public:
    // The lanes go by the exits of `exits` (directly without it).
    LaneDriver(EventLoop& loop, RunRecord& record, std::vector<Lane*> lanes,
               ExitPool* exits = nullptr)
        : loop_(loop), record_(record), lanes_(lanes.begin(), lanes.end()),
          throttle_(lanes_.size()), exits_(exits ? *exits : direct_) {}

    // Visits the schedule's pairs for `domains` until every one is done (or
    // the span's visits are), or until `stop` holds: then every page in
    // progress is stopped.
    void Run(VisitSchedule& schedule, const std::vector<std::u16string>& domains,
             const LaneRules& rules, const LaneEvents& events, const bool& stop, RunSpan span = {});

private:
    struct LaneState {
        LaneState(Lane* l) : lane(l) {}
        Lane* lane;
        bool busy = false;    // on a pair
        bool resting = false; // its page is done; the rest of the pause runs
        bool pause_unread = false;
        bool ready = true; // its browser, when the loop last went to sleep
        VisitPair pair;
        std::int32_t pause = 0;
        ExitPool::Exit exit = 0;
        std::vector<ExitPool::Exit> spoiled_by; // the exits earlier goes of its pair failed for
    };
    // What one Run goes by.
    struct Drive {
        VisitSchedule& schedule;
        const std::vector<std::u16string>& domains;
        const LaneRules& rules;
        const LaneEvents& events;
        const bool& stop;
        RunSpan span;
    };
    static constexpr std::int32_t kNoDeadline = std::numeric_limits<std::int32_t>::max();
    // How long the run's last pages' looks are waited for; a browser tells
    // one within a few frames, or that there is none.
    static constexpr std::int32_t kLookWait = 2000;
    // Each lane in turn: ends a page past its wait, a rest that is over, and
    // asks a free lane's next pair; true when some lane asked. `wake` gets
    // the soonest moment a lane's wait or rest ends.
    bool Step(const Drive& drive, std::int32_t& wake);
    void ReadPauses(const Drive& drive);
    // Waits for the next event of any lane, or returns false when the run
    // (or its span) is over.
    bool Sleep(const Drive& drive, std::int32_t wake);
    // "Стоп": every page in progress is stopped.
    void StopPages(const Drive& drive);
    // Asks for the next pair on a free lane; false when there is none.
    bool Begin(std::size_t k, const Drive& drive);
    void Finish(std::size_t k, const Drive& drive);
    // What the lane's visit says of its proxy; true where it counts as the
    // service's, false where it goes again.
    bool Judge(std::size_t k, const Drive& drive);
    // Proxies back from their rest are open again; `wake` gets when the
    // next one is.
    void Reopen(const Drive& drive, std::int32_t& wake);
    void TellProxies(const Drive& drive);
    bool Busy() const;
    // The visits whose looks have come since, told as ended; true if any.
    bool TellCompleted(const Drive& drive);
    // The run is over: its last looks are waited for, a little.
    void AwaitLooks(const Drive& drive);
    // Lanes on a page (not resting after it).
    std::size_t Loading() const;

    EventLoop& loop_;
    RunRecord& record_;
    std::vector<LaneState> lanes_;
    LaneThrottle throttle_;
    std::size_t begun_ = 0;
    // Visits over but for their pages' looks, with their lanes.
    std::vector<std::pair<std::size_t, VisitId>> incomplete_;
    ExitPool direct_;
    ExitPool& exits_;
    RunClock clock_;
    bool no_proxy_left_ = false;
};

} // namespace quillet

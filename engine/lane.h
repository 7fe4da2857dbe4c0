// One browser of a run and the visit it is on.
#pragma once

#include "base/signal.h"
#include "browser/browser.h"
#include "engine/event_loop.h"
#include "engine/run_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

// A lane hears its browser's events for as long as it is there, and takes
// from them only what concerns the loads it asked for: several lanes, of
// runs that follow one another, can stand on one browser.
class Lane {
public:
    Lane(Browser& browser, RunRecord& record, EventLoop& loop);
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Asks the browser for the page of `visit` (domain, service, attempt,
    // template and address) and notes the request in the record. A request
    // the browser refuses throws, and no visit is noted.
    VisitId Ask(const Visit& visit, const PageQuestion& question, std::uint32_t now);

    // The lane's next requests go through `proxy` (none: as without a list
    // of proxies).
    void GoThrough(const Proxy* proxy);

    // Its browser sends a request at once (see Browser::Ready).
    bool Ready() const { return browser_.Ready(); }
    // The visit asked for last still has no outcome.
    bool Waiting() const { return !asked_.empty() && asked_.back().visit == visit_; }
    VisitId visit() const { return visit_; }
    std::uint32_t asked_at() const { return asked_at_; }

    // The page did not come within the wait's limit: the visit timed out,
    // and the browser gives the page up.
    void GiveUp(std::uint32_t now);
    // Stops the page in progress; its visit ends as stopped.
    void StopPage(std::uint32_t now);
    // What the lane still waits for ends as stopped, the browser left as it
    // is: a run part that ends while a page it did not wait for loads.
    void EndWaiting(std::uint32_t now);
    // The looks of pages that have ended, still to come: they are no
    // longer waited for.
    bool OwesLooks() const { return !looks_.empty(); }
    void GiveUpLooks();

private:
    // The browser's word on one of this lane's loads, at `now`.
    void LoadEnded(LoadId load, const PageEnd& end, std::uint32_t now);
    void LoadFailed(LoadId load, const std::u16string& reason, bool cancelled, std::uint32_t now);
    // Something a page of this lane did, for its visit's note.
    void PageNote(LoadId load, const std::u16string& note);
    void PageLooked(LoadId load, const std::optional<PageLook>& look);
    void ProxyFailed(LoadId load, ProxyFault fault);

    struct Asked {
        LoadId load;
        VisitId visit;
        bool look = false; // asked for the page's look
    };
    // The visit of `load`, while it is still waited for.
    std::vector<Asked>::iterator Waited(LoadId load);

    Browser& browser_;
    RunRecord& record_;
    EventLoop& loop_;
    // Loads whose visits have no outcome yet, oldest first: a page that was
    // not waited for (a manual step) ends while the next one loads.
    std::vector<Asked> asked_;
    VisitId visit_ = 0;
    std::uint32_t asked_at_ = 0;
    // The latest visits, waited for or not: a page may still act after its
    // end has been told (a process ended once the next page is asked for).
    std::vector<Asked> recent_;
    // Pages that ended, whose looks are to come, the oldest first.
    static constexpr std::size_t kLooksOwedAtMost = 3;
    std::vector<Asked> looks_;
    Connection ended_, failed_, noted_, looked_, proxy_failed_; // last: gone first
};

} // namespace quillet

#include "engine/lane.h"

#include <algorithm>
#include <utility>

namespace quillet {

Lane::Lane(Browser& browser, RunRecord& record, EventLoop& loop)
    : browser_(browser), record_(record), loop_(loop),
      ended_(browser.OnLoadEnd.Connect(
          [this](LoadId load, const PageEnd& end) { LoadEnded(load, end, loop_.tick()); })),
      failed_(browser.OnLoadError.Connect(
          [this](LoadId load, const std::u16string& reason, bool cancelled) {
              LoadFailed(load, reason, cancelled, loop_.tick());
          })),
      noted_(browser.OnPageNote.Connect(
          [this](LoadId load, const std::u16string& note) { PageNote(load, note); })),
      looked_(browser.OnPageLook.Connect(
          [this](LoadId load, const std::optional<PageLook>& look) { PageLooked(load, look); })),
      proxy_failed_(browser.OnProxyFault.Connect(
          [this](LoadId load, ProxyFault fault) { ProxyFailed(load, fault); })) {}

Lane::~Lane() {
    // Looks that will not come now: the visits owe them no longer.
    for (const Asked& a : looks_)
        record_.Looked(a.visit, std::nullopt);
}

void Lane::GoThrough(const Proxy* proxy) {
    // Told every time: other runs may have set the browser's since.
    browser_.SetProxy(proxy ? std::optional<Proxy>(*proxy) : std::nullopt);
}

VisitId Lane::Ask(const Visit& visit, const PageQuestion& question, std::uint32_t now) {
    const LoadId load = browser_.Load(visit.address, question);
    asked_at_ = now;
    visit_ = record_.Requested(visit, now);
    asked_.push_back({load, visit_, question.look});
    recent_.push_back({load, visit_});
    if (recent_.size() > 4)
        recent_.erase(recent_.begin());
    return visit_;
}

std::vector<Lane::Asked>::iterator Lane::Waited(LoadId load) {
    return std::find_if(asked_.begin(), asked_.end(),
                        [&](const Asked& a) { return a.load == load && load != 0; });
}

void Lane::LoadEnded(LoadId load, const PageEnd& end, std::uint32_t now) {
    const auto it = Waited(load);
    if (it == asked_.end())
        return;
    record_.Loaded(it->visit, end, now, it->look);
    if (it->look)
        looks_.push_back(*it);
    asked_.erase(it);
    // A browser draws the pages it shows one after another: a look still
    // owed this many pages later will not come, and its visit, kept open
    // for it, would keep the journal and the reports waiting.
    if (looks_.size() > kLooksOwedAtMost) {
        record_.Looked(looks_.front().visit, std::nullopt);
        looks_.erase(looks_.begin());
    }
}

void Lane::LoadFailed(LoadId load, const std::u16string& reason, bool cancelled,
                      std::uint32_t now) {
    const auto it = Waited(load);
    if (it == asked_.end())
        return;
    // A load cancelled by the next request was replaced; a stopped one was
    // resolved when it was stopped.
    record_.Resolve(it->visit, cancelled ? VisitOutcome::Replaced : VisitOutcome::Failed, now,
                    reason);
    asked_.erase(it);
}

void Lane::PageNote(LoadId load, const std::u16string& note) {
    const auto it = std::find_if(recent_.begin(), recent_.end(),
                                 [&](const Asked& a) { return a.load == load && load != 0; });
    if (it != recent_.end())
        record_.Note(it->visit, note);
}

void Lane::ProxyFailed(LoadId load, ProxyFault fault) {
    if (const auto it = Waited(load); it != asked_.end())
        record_.ProxyFailed(it->visit, fault);
}

void Lane::PageLooked(LoadId load, const std::optional<PageLook>& look) {
    const auto it = std::find_if(looks_.begin(), looks_.end(),
                                 [&](const Asked& a) { return a.load == load && load != 0; });
    if (it == looks_.end())
        return;
    record_.Looked(it->visit, look);
    looks_.erase(it);
}

void Lane::GiveUpLooks() {
    for (const Asked& a : std::exchange(looks_, {}))
        record_.Looked(a.visit, std::nullopt);
}

void Lane::GiveUp(std::uint32_t now) {
    if (!Waiting())
        return;
    record_.Resolve(asked_.back().visit, VisitOutcome::Timeout, now);
    asked_.pop_back();
    browser_.GiveUp();
}

void Lane::StopPage(std::uint32_t now) {
    browser_.Stop();
    EndWaiting(now);
}

void Lane::EndWaiting(std::uint32_t now) {
    for (const Asked& a : asked_)
        record_.Resolve(a.visit, VisitOutcome::Stopped, now);
    asked_.clear();
    recent_.clear(); // the record may start afresh: nothing more goes to its visits
}

} // namespace quillet

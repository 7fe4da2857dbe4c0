// The multi-site run's visits with several lanes: each lane is a browser
// that takes the next (domain, service) pair from one schedule and does what
// the single lane does — show, load, wait for its own page, then the rest of
// the pause — while the others do the same.
#include "lists/substitution.h"
#include "runs/lane_schedule.h"
#include "runs/pause.h"
#include "runs/run_control.h"
#include "runs/scoped_flag.h"
#include "runs/whole_number.h"

#include <algorithm>
#include <functional>

namespace quillet {

void RunControl::LaneLoadEnd(std::size_t lane, LoadId id, const std::u16string& url,
                             int http_status) {
    view_.show_loaded_address(url); // the lane that acted last
    view_.show_lane_address(lane, url);
    state_.PageLoaded = true;
    if (lane < lanes_.size())
        lanes_[lane].log.Ended(id, http_status, loop_.tick());
}

void RunControl::LaneLoadError(std::size_t lane, LoadId id, const std::u16string& reason,
                               bool cancelled) {
    if (lane < lanes_.size())
        lanes_[lane].log.Failed(id, reason, cancelled, stop_requested_, loop_.tick());
}

void RunControl::VisitWithLanes(VisitCounts& total, std::optional<Error>& report_error) {
    auto& s = state_;
    // The domains and the list as the run starts.
    const std::vector<std::u16string> domains = s.DomainList.lines();
    const std::vector<std::u16string> templates = s.ServiceList.lines();
    multi_domains_ = domains.size();
    lane_visits_done_ = 0;
    LaneSchedule schedule(domains.size(), templates);
    // Each domain's visits in list order, whichever lane made them.
    std::vector<std::vector<quillet::Visit>> rows(domains.size(),
                                                  std::vector<quillet::Visit>(templates.size()));
    std::vector<bool> visited(domains.size() * templates.size(), false);
    std::vector<bool> reported(domains.size(), false);
    // A domain's visits so far, in list order.
    const auto visits_of = [&](std::size_t d) {
        std::vector<quillet::Visit> kept;
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (visited[d * templates.size() + i])
                kept.push_back(rows[d][i]);
        return kept;
    };
    const auto report = [&](std::size_t d) {
        reported[d] = true;
        try {
            WriteVisitsReport(places_.program_dir / "result", domains[d], visits_of(d));
        } catch (const Error& e) {
            if (!report_error)
                report_error = e;
        }
    };

    const auto browsers = view_.open_lanes(lane_count_);
    lanes_.assign(browsers.size(), Lane{});
    for (std::size_t k = 0; k < browsers.size(); ++k)
        lanes_[k].browser = browsers[k];
    // The lanes' views go with the run, however it ends.
    const ScopeExit close_lanes([this] {
        lanes_.clear();
        view_.close_lanes();
    });

    // A lane whose visit is over: its row, its template freed, its domain's
    // report once the domain is done.
    const auto finish_visit = [&](Lane& lane) {
        const quillet::Visit& v = lane.log.visits().back();
        rows[lane.domain][lane.service] = v;
        visited[lane.domain * templates.size() + lane.service] = true;
        NotePageTime(v);
        schedule.Done({lane.domain, lane.service});
        ++lane_visits_done_;
        if (schedule.Open(lane.domain) == 0)
            report(lane.domain);
    };

    for (;;) {
        std::int32_t wake = 1000;
        for (std::size_t k = 0; k < lanes_.size(); ++k) {
            Lane& lane = lanes_[k];
            const auto spent = static_cast<std::int32_t>(loop_.tick() - lane.asked_at);
            if (lane.busy && !lane.resting) {
                const std::int32_t longest = std::max(lane.pause, kLongestPageWait);
                if (!lane.log.Resolved(lane.load)) {
                    if (stop_requested_)
                        continue;
                    if (spent < longest) {
                        wake = std::min(wake, longest - spent);
                        continue;
                    }
                    lane.log.GaveUp(lane.load, loop_.tick());
                }
                finish_visit(lane);
                lane.resting = true;
            }
            if (lane.busy && lane.resting) {
                if (spent < lane.pause && !stop_requested_) {
                    wake = std::min(wake, lane.pause - spent);
                    continue;
                }
                lane.busy = lane.resting = false;
            }
            if (lane.busy || stop_requested_)
                continue;
            const auto pair = schedule.Take();
            if (!pair)
                continue;
            lane.busy = true;
            lane.domain = pair->domain;
            lane.service = pair->service;
            s.CurrentDomain = domains[pair->domain];
            s.MultiServiceIndex = static_cast<std::int32_t>(pair->service);
            multi_domain_ = pair->domain + 1;
            const std::u16string& service_template = templates[pair->service];
            const std::u16string address = BrowserSubstitution(service_template, s.CurrentDomain);
            view_.show_template(service_template);
            view_.show_lane_address(k, address);
            lane.log.Start(s.CurrentDomain);
            lane.asked_at = loop_.tick();
            lane.load = lane.browser->Load(address);
            lane.log.Requested(service_template, address, lane.load, lane.asked_at);
            ShowProgress();
            // Read anew for every visit, after its request, as the single
            // lane does.
            lane.pause = PauseMilliseconds(view_.pause_text());
            wake = 0;
        }
        const bool idle =
            std::none_of(lanes_.begin(), lanes_.end(), [](const Lane& lane) { return lane.busy; });
        if (stop_requested_ || (idle && schedule.AllTaken()))
            break;
        if (wake <= 0) {
            loop_.dispatch_pending();
            continue;
        }
        PauseUntil(wake, loop_, [&] {
            return stop_requested_ || std::any_of(lanes_.begin(), lanes_.end(), [](const Lane& l) {
                       return l.busy && !l.resting && l.log.Resolved(l.load);
                   });
        });
    }

    if (stop_requested_) {
        for (auto& lane : lanes_) {
            if (!lane.busy || lane.resting)
                continue;
            lane.browser->Stop();
            lane.log.StopPending(loop_.tick());
            finish_visit(lane);
        }
        for (std::size_t d = 0; d < domains.size(); ++d)
            if (!reported[d] && schedule.Open(d) < templates.size())
                report(d);
    }
    for (std::size_t d = 0; d < domains.size(); ++d)
        total += CountVisits(visits_of(d));
}

} // namespace quillet

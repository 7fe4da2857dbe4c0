#include "runs/multi_site_run.h"

#include "base/scope.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "engine/lane_driver.h"
#include "engine/pause.h"
#include "engine/visit_schedule.h"
#include "lists/substitution.h"
#include "reports/progress.h"
#include "texts/run_texts.h"

#include <algorithm>
#include <cerrno>

namespace quillet {

MultiSiteRun::MultiSiteRun(RunContext& context, Browser& browser)
    : ctx_(context), browser_(browser), results_(context.result_dir(), context.wall_clock,
                                                 [&context](const std::filesystem::path& folder) {
                                                     context.await_thumbnails(folder);
                                                 }),
      reports_(context, record_, results_,
               [this](const std::function<void()>& write) { Keep(write); }) {}

void MultiSiteRun::Run(const MultiSiteOrder& order) {
    Go(order, nullptr);
}

void MultiSiteRun::Continue(const SavedRun& saved) {
    // With the pause it had; changed in the field, it counts from then on.
    ctx_.inputs.show_pause(saved.pause);
    Go({saved.domains, saved.lanes, saved.shard}, &saved);
}

void MultiSiteRun::Go(const MultiSiteOrder& order, const SavedRun* saved) {
    const ScopedFlag running(running_, ctx_.activity_changed);
    // However the run ends, the journal is closed: what it holds is on disk.
    RunJournal& journal = results_.journal();
    const ScopeExit close_journal([&] { journal.Close(); });
    stop_requested_ = false;
    ctx_.display.offer_report({});
    record_.Start(order.domains);
    results_.Start();
    unkept_ = no_proxy_left_ = false;
    lane_count_ = std::clamp<std::size_t>(order.lanes, 1, 8);
    shard_ = order.shard;
    // Read once, at the start; a run being continued goes on as it began.
    const bool visits = saved || !ctx_.inputs.manual_mode();
    // Its link lists come from the list it began with, if good.txt changed.
    const StringList* own_list =
        saved && saved->list_fingerprint != ctx_.ListFingerprint() ? &saved->templates : nullptr;
    if (visits) {
        const ScopedFlag visiting(visiting_, ctx_.activity_changed);
        VisitAll(saved);
    }
    const bool stopped = stop_requested_;
    stop_requested_ = false;
    journal.Close();
    try {
        ResultPhase(visits, stopped, own_list);
    } catch (const Error&) {
        // A disk too full for the journal is too full for the link lists
        // too: what is told is the file that stopped the run.
        if (!unkept_)
            throw;
        unkept_ = false;
        throw *results_.first_error();
    }
    // Ended, or stopped: its lists are written, nothing is left to go on
    // with. A run that could not keep its visits on disk stays, to be
    // continued, and its services are recorded when it ends.
    if (unkept_) {
        unkept_ = false;
        throw *results_.first_error();
    }
    if (no_proxy_left_)
        throw Error(std::string(texts::kNoProxyLeft));
    // A stopped shard (its job cancelled) is part of a run that has not
    // ended: it keeps its journal, to go on with --continue, and its visits
    // go into the history when it ends.
    if (shard_ && stopped)
        return;
    if (visits) {
        Keep([this] { ctx_.RecordServices(results_, record_.domains()); });
        ctx_.OfferReport(record_.domains());
    }
    CloseTheBooks();
    if (const auto& error = results_.first_error())
        throw *error;
}

void MultiSiteRun::CloseTheBooks() {
    if (shard_)
        Keep([this] { RunJournal::Conclude(ctx_.result_dir(), ctx_.wall_clock()); });
    else
        RunJournal::Remove(ctx_.result_dir());
}

void MultiSiteRun::Keep(const std::function<void()>& write, bool journal) {
    const auto error = results_.Keep(write);
    // A visit that cannot be kept on disk would be lost to a break, and a
    // full disk takes every file after it: the run stops as "Стоп" stops
    // it, with what it has on disk, to be continued once the folder takes
    // files again. A report that one domain's name keeps from being written
    // costs that report only.
    if (error && (journal || error->errnum() == ENOSPC || error->errnum() == EDQUOT)) {
        unkept_ = true;
        if (visiting_)
            Stop();
    }
}

void MultiSiteRun::VisitAll(const SavedRun* saved) {
    const std::vector<std::u16string>& domains = record_.domains();
    // Read before anything is visited or kept: a line that does not read
    // stops the run there.
    ExitPool exits(ctx_.Proxies());
    proxies_open_ = proxies_ = exits.proxied() ? exits.size() : 0;
    // With several lanes the window shows a browser for each, the main one
    // first; they go with the visits, however these end.
    const std::size_t lane_count = lane_count_;
    const std::vector<Lane*> lanes = OpenLanes(lane_count, exits.proxied());
    lanes_at_work_ = lane_count;
    const ScopeExit close_lanes([&] {
        shown_.clear();
        lanes_.clear();
        // The main view goes on as without proxies.
        if (exits.proxied())
            browser_.SetProxy(std::nullopt);
        if (lane_count > 1)
            ctx_.lanes.close_lanes();
    });
    // A run goes on disk as it goes, so that it can be continued; one that
    // is continued goes on with the list it began with.
    Keep(
        [&] {
            if (saved) {
                results_.journal().Reopen(ctx_.result_dir(), *saved);
                return;
            }
            SavedRun head;
            head.domains = domains;
            head.templates = ctx_.list_in_use;
            head.lanes = lane_count;
            head.pause = ctx_.inputs.pause_text();
            head.list_fingerprint = ctx_.ListFingerprint();
            head.shard = shard_;
            results_.journal().Begin(ctx_.result_dir(), head);
        },
        true);
    const StringList& list = saved ? saved->templates : ctx_.list_in_use;
    reports_.Start(list);
    VisitSchedule schedule(domains.size(), list, true);
    // Politeness: each host asked by one lane at a time, the pause apart.
    schedule.SetHosts(AddressHosts(domains));
    if (shard_)
        KeepToShard(schedule, domains, list, *shard_);
    schedule_ = &schedule;
    const ScopeExit forget_schedule([this] { schedule_ = nullptr; });
    if (saved) {
        saved->RestoreInto(record_, schedule, ctx_.loop.tick());
        reports_.Restored(schedule);
    }
    LaneDriver(ctx_.loop, record_, lanes, &exits)
        .Run(schedule, domains, Rules(), Events(schedule), stop_requested_);
    // Stopped, or the list got shorter: what was visited is reported.
    reports_.ReportTheRest(schedule);
}

std::vector<Lane*> MultiSiteRun::OpenLanes(std::size_t count, bool proxied) {
    std::vector<Browser*> browsers{&browser_};
    if (count > 1)
        browsers = ctx_.lanes.open_lanes(count, proxied);
    std::vector<Lane*> lanes;
    for (std::size_t k = 0; k < browsers.size(); ++k) {
        lanes_.push_back(std::make_unique<Lane>(*browsers[k], record_, ctx_.loop));
        lanes.push_back(lanes_.back().get());
        // The main browser's pages are shown by the run control, the
        // further lanes' here.
        if (k > 0)
            shown_.push_back(browsers[k]->OnLoadEnd.Connect([this, k](LoadId, const PageEnd& end) {
                ctx_.display.show_loaded_address(end.url); // the lane that acted last
                ctx_.display.show_lane_address(k, end.url);
            }));
    }
    return lanes;
}

LaneRules MultiSiteRun::Rules() {
    LaneRules rules;
    rules.address = [](const std::u16string& service_template, const std::u16string& domain) {
        return BrowserSubstitution(service_template, domain);
    };
    rules.pause = [this] { return PauseMilliseconds(ctx_.inputs.pause_text()); };
    rules.page_wait = ctx_.limits.page_wait;
    rules.question = [this](const std::u16string& domain, const quillet::Visit& visit) {
        return ctx_.PageQuestionFor(domain, visit);
    };
    return rules;
}

LaneEvents MultiSiteRun::Events(const VisitSchedule& schedule) {
    LaneEvents events;
    events.asking = [this](std::size_t k, const Visit& visit) {
        reports_.Asking(visit.domain);
        ctx_.display.show_template(visit.service_template);
        ctx_.display.show_lane_address(k, visit.address);
    };
    events.asked = [this](std::size_t, VisitId) {
        waiting_for_.clear();
        ShowProgress();
    };
    events.held_back = [this](std::size_t allowed, std::size_t, LaneThrottle::Reason why) {
        lanes_at_work_ = allowed;
        held_back_ = why;
        ShowProgress();
    };
    events.proxies = [this](std::size_t open, std::size_t all) {
        proxies_open_ = open;
        proxies_ = all;
        ShowProgress();
    };
    // As on a full disk: the run stops with what it has kept, to be
    // continued once a proxy works again.
    events.no_proxy_left = [this] {
        no_proxy_left_ = true;
        Stop();
    };
    events.waiting = [this](const std::string& host) {
        if (host == waiting_for_)
            return;
        waiting_for_ = host;
        ShowProgress();
    };
    // A domain's report is written as soon as its last visit is over.
    events.ended = [this, &schedule](std::size_t, VisitId id) {
        const Visit& visit = record_[id];
        if (!stop_requested_)
            Keep([&] { results_.journal().Append(visit); }, true);
        ctx_.display.visit_ended(visit, record_.domains()[visit.domain]);
        reports_.VisitEnded(schedule, visit.domain);
    };
    return events;
}

void MultiSiteRun::ResultPhase(bool visited, bool stopped, const StringList* own_list) {
    StringList& templates = ctx_.list_in_use;
    const std::vector<std::u16string>& domains = record_.domains();
    templates.Clear();
    if (!own_list)
        ctx_.LoadList(templates, "good.txt");
    ctx_.show_progress();
    // A shard's are the merge's to write.
    for (std::size_t d = 0; !shard_ && d < domains.size(); ++d)
        ctx_.WriteLinkLists(own_list ? *own_list : templates, domains[d]);
    if (own_list)
        ctx_.LoadList(templates, "good.txt"); // the list in use from now on
    if (!stopped) {
        ctx_.desktop.play_sound(ctx_.places.work_dir / "Sound.wav");
        Pause(ctx_.limits.sound, ctx_.loop);
        ctx_.desktop.stop_sound();
    }
    ctx_.desktop.open_uri(ctx_.result_folder_uri());
    if (visited)
        ctx_.display.show_progress(
            SummaryText(stopped ? texts::kStopped : texts::kDone, record_.Counts()), 1.0);
    ctx_.display.announce_run_end(texts::MultiSiteRunEnded(domains.size()));
}

void MultiSiteRun::ShowProgress() {
    if (record_.empty())
        return;

    const std::size_t services = ctx_.list_in_use.Count();
    const std::size_t domains = record_.domains().size();
    const std::size_t all = schedule_ ? schedule_->Planned() : domains * services;
    // The visit in progress counts as left; lanes finish out of order, so
    // what is left is what has not ended.
    const std::size_t left = all - std::min(record_.Ended(), all);
    const double seconds_left =
        SecondsLeft(left, ctx_.PauseSecondsForEstimate(), record_.AverageVisitSeconds(), false) /
        static_cast<double>(std::max<std::size_t>(lanes_at_work_, 1));
    // A lane that waits for a host's turn says so, and so do lanes held back.
    std::u16string text = texts::MultiSiteWhere(record_.latest_domain() + 1, domains,
                                                record_.latest_service() + 1, services);
    if (!waiting_for_.empty())
        text += texts::WaitsForHost(from_utf8(waiting_for_));
    if (lanes_at_work_ < lanes_.size())
        text += texts::LanesHeldBack(lanes_at_work_, lanes_.size(),
                                     held_back_ == LaneThrottle::Reason::SlowPages);
    if (proxies_ > 0)
        text += texts::ProxiesInUse(proxies_open_, proxies_);
    text += std::u16string(texts::kPartsApart) + texts::TimeLeft(seconds_left);
    ctx_.display.show_progress(text, 1.0 - static_cast<double>(left) /
                                               static_cast<double>(std::max<std::size_t>(all, 1)));
}

} // namespace quillet

#include "runs/multi_site_run.h"

#include "base/scope.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "engine/lane_driver.h"
#include "engine/pause.h"
#include "engine/visit_schedule.h"
#include "lists/substitution.h"
#include "reports/progress.h"
#include "reports/visits_report.h"

#include <algorithm>
#include <cerrno>

namespace quillet {

void MultiSiteRun::Run() {
    Go(nullptr);
}

void MultiSiteRun::Continue(const SavedRun& saved) {
    // The result phase is for the run's own domains.
    StringList domains;
    for (const auto& domain : saved.domains)
        domains.Add(domain);
    ctx_.state.DomainList = std::move(domains);
    // With the pause it had; changed in the field, it counts from then on.
    ctx_.fields.show_pause(saved.pause);
    Go(&saved);
}

void MultiSiteRun::Go(const SavedRun* saved) {
    const ScopedFlag running(running_, ctx_.activity_changed);
    // However the run ends, the journal is closed: what it holds is on disk.
    const ScopeExit close_journal([this] { journal_.Close(); });
    stop_requested_ = false;
    ctx_.display.offer_report({});
    record_.Start(ctx_.state.DomainList.lines());
    tally_ = {};
    reported_.assign(record_.domains().size(), false);
    first_tries_reported_.assign(record_.domains().size(), false);
    pictured_.assign(record_.domains().size(), false);
    write_error_.reset();
    unkept_ = false;
    shard_ = saved ? saved->shard : next_shard_;
    // Read once, at the start; a run being continued goes on as it began.
    const bool visits = saved || !ctx_.fields.manual_mode();
    // Its link lists come from the list it began with, if good.txt changed.
    const StringList* own_list =
        saved && saved->list_fingerprint != ctx_.ListFingerprint() ? &saved->templates : nullptr;
    if (visits) {
        const ScopedFlag visiting(visiting_, ctx_.activity_changed);
        VisitAll(saved);
    }
    const bool stopped = stop_requested_;
    stop_requested_ = false;
    journal_.Close();
    ResultPhase(visits, stopped, own_list);
    // Ended, or stopped: its lists are written, nothing is left to go on
    // with. A run that could not keep its visits on disk stays, to be
    // continued, and its services are recorded when it ends.
    if (unkept_) {
        unkept_ = false;
        throw *write_error_;
    }
    // A stopped shard (its job cancelled) is part of a run that has not
    // ended: it keeps its journal, to go on with --continue, and its visits
    // go into the history when it ends.
    if (shard_ && stopped)
        return;
    if (visits) {
        Keep([this] { ctx_.RecordServices(tally_, record_.domains()); });
        ctx_.OfferReport(record_.domains());
    }
    CloseTheBooks();
    if (write_error_)
        throw *write_error_;
}

void MultiSiteRun::CloseTheBooks() {
    if (shard_)
        Keep([this] { RunJournal::Conclude(ctx_.result_dir(), ctx_.wall_clock()); });
    else
        RunJournal::Remove(ctx_.result_dir());
}

void MultiSiteRun::Keep(const std::function<void()>& write, bool journal) {
    try {
        write();
    } catch (const Error& e) {
        if (!write_error_)
            write_error_ = e;
        // A visit that cannot be kept on disk would be lost to a break, and
        // a full disk takes every file after it: the run stops as "Стоп"
        // stops it, with what it has on disk, to be continued once the
        // folder takes files again. A report that one domain's name keeps
        // from being written costs that report only.
        if (journal || e.errnum() == ENOSPC || e.errnum() == EDQUOT) {
            unkept_ = true;
            if (visiting_)
                Stop();
        }
    }
}

void MultiSiteRun::Report(std::size_t d) {
    reported_[d] = true;
    const std::u16string& domain = record_.domains()[d];
    std::vector<Visit> rows = record_.VisitsOf(d);
    if (first_tries_reported_[d]) {
        // Its first tries are in the report already: the second ones follow.
        std::erase_if(rows, [](const Visit& v) { return v.attempt == 1; });
        Keep([&] {
            ctx_.WriteReportPage(domain, AddToVisitsReport(ctx_.result_dir(), domain, rows),
                                 *list_);
        });
    } else {
        Keep([&] {
            ctx_.WriteReportPage(domain, WriteVisitsReport(ctx_.result_dir(), domain, rows),
                                 *list_);
        });
    }
    tally_.Add(rows);
    record_.Release(d);
}

void MultiSiteRun::ReportFirstTries(std::size_t d) {
    std::vector<Visit> rows = record_.VisitsOf(d);
    // (A run continued after a break may hold some of its second tries.)
    std::erase_if(rows, [](const Visit& v) { return v.attempt != 1; });
    const std::u16string& domain = record_.domains()[d];
    try {
        ctx_.WriteReportPage(domain, WriteVisitsReport(ctx_.result_dir(), domain, rows), *list_);
    } catch (const Error&) {
        return; // the visits stay, for the report at the domain's end
    }
    first_tries_reported_[d] = true;
    tally_.Add(rows);
    record_.ReleaseSettled(d);
}

void MultiSiteRun::VisitAll(const SavedRun* saved) {
    const std::vector<std::u16string>& domains = record_.domains();
    // With several lanes the window shows a browser for each, the main one
    // first; they go with the visits, however these end.
    const std::size_t lane_count = saved ? saved->lanes : lane_count_;
    const std::vector<Lane*> lanes = OpenLanes(lane_count);
    lanes_at_work_ = lane_count;
    const ScopeExit close_lanes([&] {
        lanes_.clear();
        if (lane_count > 1)
            ctx_.lanes.close_lanes();
    });
    // A run goes on disk as it goes, so that it can be continued; one that
    // is continued goes on with the list it began with.
    Keep(
        [&] {
            if (saved) {
                journal_.Reopen(ctx_.result_dir(), *saved);
                return;
            }
            SavedRun head;
            head.domains = domains;
            head.templates = ctx_.state.ServiceList;
            head.lanes = lane_count;
            head.pause = ctx_.fields.pause_text();
            head.list_fingerprint = ctx_.ListFingerprint();
            head.shard = shard_;
            journal_.Begin(ctx_.result_dir(), head);
        },
        true);
    const StringList& list = saved ? saved->templates : ctx_.state.ServiceList;
    list_ = &list;
    const ScopeExit forget_list([this] { list_ = nullptr; });
    VisitSchedule schedule(domains.size(), list, true);
    // Politeness: each host asked by one lane at a time, the pause apart.
    schedule.SetHosts(AddressHosts(domains));
    if (shard_)
        KeepToShard(schedule, domains, list, *shard_);
    schedule_ = &schedule;
    const ScopeExit forget_schedule([this] { schedule_ = nullptr; });
    if (saved)
        Restore(schedule, *saved);
    LaneDriver(ctx_.loop, record_, lanes)
        .Run(schedule, domains, Rules(), Events(schedule), stop_requested_);
    // Stopped, or the list got shorter: what was visited is reported.
    for (std::size_t d = 0; d < domains.size(); ++d)
        if (schedule.Started(d) && !reported_[d])
            Report(d);
}

std::vector<Lane*> MultiSiteRun::OpenLanes(std::size_t count) {
    std::vector<Browser*> browsers{&browser_};
    if (count > 1)
        browsers = ctx_.lanes.open_lanes(count);
    std::vector<Lane*> lanes;
    for (Browser* browser : browsers) {
        lanes_.push_back(std::make_unique<Lane>(*browser, record_));
        lanes.push_back(lanes_.back().get());
    }
    return lanes;
}

void MultiSiteRun::Restore(VisitSchedule& schedule, const SavedRun& saved) {
    saved.RestoreInto(record_, schedule, ctx_.loop.tick());
    // Their pictures are this run's, taken before the break.
    for (std::size_t d = 0; d < record_.domains().size(); ++d)
        pictured_[d] = schedule.Started(d);
    // What the break found done is reported now, and let go.
    for (std::size_t d = 0; d < record_.domains().size(); ++d)
        ReportWhatIsDone(schedule, d);
}

void MultiSiteRun::ReportWhatIsDone(const VisitSchedule& schedule, std::size_t d) {
    if (!schedule.Started(d) || reported_[d])
        return;
    if (schedule.Finished(d))
        Report(d);
    else if (schedule.FirstTriesDone(d) && !first_tries_reported_[d])
        ReportFirstTries(d);
}

LaneRules MultiSiteRun::Rules() {
    LaneRules rules;
    rules.address = [](const std::u16string& service_template, const std::u16string& domain) {
        return BrowserSubstitution(service_template, domain);
    };
    rules.pause = [this] { return PauseMilliseconds(ctx_.fields.pause_text()); };
    rules.page_wait = ctx_.limits.page_wait;
    rules.question = [this](const std::u16string& domain, const quillet::Visit& visit) {
        return ctx_.PageQuestionFor(domain, visit);
    };
    return rules;
}

LaneEvents MultiSiteRun::Events(const VisitSchedule& schedule) {
    LaneEvents events;
    events.asking = [this](std::size_t k, const Visit& visit) {
        if (!pictured_[visit.domain]) {
            pictured_[visit.domain] = true;
            ctx_.ClearThumbnails(record_.domains()[visit.domain]);
        }
        ctx_.display.show_template(visit.service_template);
        ctx_.display.show_lane_address(k, visit.address);
    };
    events.asked = [this](std::size_t, VisitId) {
        waiting_for_.clear();
        ShowProgress();
    };
    events.held_back = [this](std::size_t allowed, std::size_t, const std::u16string& why) {
        lanes_at_work_ = allowed;
        held_back_ = why;
        ShowProgress();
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
            Keep([&] { journal_.Append(visit); }, true);
        ctx_.display.visit_ended(visit, record_.domains()[visit.domain]);
        ReportWhatIsDone(schedule, visit.domain);
    };
    return events;
}

void MultiSiteRun::ResultPhase(bool visited, bool stopped, const StringList* own_list) {
    auto& s = ctx_.state;
    s.ServiceList.Clear();
    if (!own_list)
        ctx_.LoadList(s.ServiceList, "good.txt");
    ctx_.show_progress();
    // A shard's are the merge's to write.
    for (std::size_t d = 0; !shard_ && d < s.DomainList.Count(); ++d)
        ctx_.WriteLinkLists(own_list ? *own_list : s.ServiceList, s.DomainList[d]);
    if (own_list)
        ctx_.LoadList(s.ServiceList, "good.txt"); // the list in use from now on
    if (!stopped) {
        ctx_.desktop.play_sound(ctx_.places.work_dir / "Sound.wav");
        Pause(ctx_.limits.sound, ctx_.loop);
        ctx_.desktop.stop_sound();
    }
    ctx_.desktop.open_uri(ctx_.result_folder_uri());
    if (visited)
        ctx_.display.show_progress(
            SummaryText(stopped ? u"остановлено" : u"готово", record_.Counts()), 1.0);
    ctx_.display.announce_run_end(u"Прогон закончен: " + CountWithNoun(s.DomainList.Count(),
                                                                       u"домен", u"домена",
                                                                       u"доменов"));
}

void MultiSiteRun::ShowProgress() {
    if (record_.empty())
        return;

    const std::size_t services = ctx_.state.ServiceList.Count();
    const std::size_t domains = record_.domains().size();
    const std::size_t all = schedule_ ? schedule_->Planned() : domains * services;
    // The visit in progress counts as left; lanes finish out of order, so
    // what is left is what has not ended.
    const std::size_t left = all - std::min(record_.Ended(), all);
    const double seconds_left =
        SecondsLeft(left, ctx_.PauseSecondsForEstimate(), record_.AverageVisitSeconds(), false) /
        static_cast<double>(std::max<std::size_t>(lanes_at_work_, 1));
    // A lane that waits for a host's turn says so, and so do lanes held back.
    std::u16string waiting = waiting_for_.empty() ? u"" : u" · ждёт " + from_utf8(waiting_for_);
    if (lanes_at_work_ < lanes_.size())
        waiting += u" · браузеров " + NumberText(lanes_at_work_) + u" из " +
                   NumberText(lanes_.size()) + u": " + held_back_;
    ctx_.display.show_progress(
        u"домен " + GroupedNumberText(record_.latest_domain() + 1) + u" из " +
            GroupedNumberText(domains) + u", сервис " +
            GroupedNumberText(record_.latest_service() + 1) + u" из " +
            GroupedNumberText(services) + waiting + u" · " + TimeLeftText(seconds_left),
        1.0 - static_cast<double>(left) / static_cast<double>(std::max<std::size_t>(all, 1)));
}

} // namespace quillet

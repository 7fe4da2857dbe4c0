#include "engine/visit_schedule.h"

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

const std::string kNoHost;

} // namespace

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates, bool second_tries)
    : VisitSchedule(domains, templates, std::nullopt, second_tries) {}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates,
                             std::optional<std::size_t> one_service, bool second_tries)
    : templates_(templates), one_service_(one_service), progress_(domains), lines_(domains),
      second_(second_tries) {
    BuildLines();
}

VisitSchedule VisitSchedule::OneService(const StringList& templates, std::size_t service) {
    return VisitSchedule(1, templates, service, false);
}

VisitSchedule VisitSchedule::SecondTries(const StringList& templates,
                                         const std::vector<Visit>& visits, std::uint32_t now) {
    // No first tries: the round has made them. The lines go with their
    // keys, so a second try's template makes a line of its own.
    VisitSchedule schedule(1, templates, std::nullopt, true);
    schedule.ready_.Clear();
    schedule.lines_.Clear();
    schedule.progress_.CountNone();
    schedule.second_.Start();
    const std::int64_t now_ms = schedule.clock_(now);
    for (const Visit& visit : visits) {
        if (visit.attempt != 1)
            continue;
        // A wait the server asked for counts from its answer.
        const auto ended = visit.requested_at + static_cast<std::uint32_t>(visit.seconds * 1000);
        const auto ago = static_cast<std::int32_t>(now - ended);
        schedule.AddSecondTry({0, visit.service, 1}, {}, visit, now_ms - std::max(ago, 0));
    }
    return schedule;
}

void VisitSchedule::SetHosts(HostRule rule) {
    queues_.SetHosts(std::move(rule));
    BuildLines();
}

void VisitSchedule::SetShare(std::function<bool(const std::string& host)> mine) {
    share_.Set(std::move(mine));
    BuildLines();
}

// ---- Candidates

const std::u16string& VisitSchedule::TemplateOf(const Candidate& c) const {
    return c.attempt > 1 ? second_.texts()[c.second_text] : templates_[c.key.service];
}

const std::string& VisitSchedule::HostOf(Candidate& c) {
    if (c.line != kNoId && lines_[c.line].slot)
        return queues_.HostOfSlot(*lines_[c.line].slot);
    if (c.host)
        return *c.host;
    if (!queues_.knows_hosts())
        return kNoHost;
    c.host = queues_.HostOf(c.key.domain, TemplateOf(c));
    return *c.host;
}

bool VisitSchedule::Avoids(Candidate& c, HostSlots::Exit exit) {
    if (std::find(c.avoid.begin(), c.avoid.end(), exit) == c.avoid.end())
        return false;
    for (HostSlots::Exit other = 0; other < slots().exits(); ++other)
        if (slots().open(other) &&
            std::find(c.avoid.begin(), c.avoid.end(), other) == c.avoid.end())
            return true;
    c.avoid.clear(); // every exit left open is one it went through: any will do
    return false;
}

VisitSchedule::Chance VisitSchedule::HeldBack(std::uint32_t id, std::int64_t now,
                                              HostSlots::Exit exit) {
    if (ready_[id].attempt == 1 && window_.Beyond(ready_[id].key.domain)) {
        window_.Park(id);
        return Chance::Parked;
    }
    // The whole line waits for its template.
    if (ready_[id].gated && gates_.Hold(TemplateOf(ready_[id]), id))
        return Chance::Parked;
    if (Avoids(ready_[id], exit))
        return Chance::OtherExit;
    const std::string& host = HostOf(ready_[id]);
    if (host.empty())
        return Chance::Go;
    const HostSlots::Id slot = queues_.SlotOf(host);
    if (slots().Free(slot, now, exit))
        return Chance::Go;
    if (slots().FreeThroughAny(slot, now))
        return Chance::OtherExit;
    WaitForHost(id, host, slot, now);
    return Chance::Parked;
}

void VisitSchedule::WaitForHost(std::uint32_t id, const std::string& host, HostSlots::Id slot,
                                std::int64_t now) {
    // A copy: the line's walk below makes its next pair in this one's place.
    const Candidate c = ready_[id];
    std::uint32_t parked = id;
    if (c.walks && !lines_[c.line].slot) {
        // Each pair of a template line has a host of its own: this one waits
        // for it, and the line goes on.
        Candidate apart = c;
        apart.walks = false;
        apart.host = host;
        parked = ready_.Add(std::move(apart));
        progress_.Reach(c.key.domain);
        lines_.Advance(lines_[c.line]);
        Walk(c.line);
    }
    ready_.ParkOnHost(slot, parked);
    slots().Watch(slot, now);
}

VisitSchedule::Taken VisitSchedule::TakeNow(std::uint32_t id, std::int64_t now,
                                            HostSlots::Exit exit) {
    Candidate& c = ready_[id];
    Taken taken{{c.key.domain, c.key.service, c.attempt}, TemplateOf(c), HostOf(c), c.avoid};
    InFlight::Request flight{taken.pair, taken.service_template, std::nullopt, c.gated,
                             exit,       std::move(c.avoid),     c.second_text};
    if (!taken.host.empty()) {
        flight.slot = queues_.SlotOf(taken.host);
        slots().Asked(*flight.slot, now, exit);
    }
    if (c.gated)
        gates_.Enter(taken.service_template);
    if (c.walks) {
        const std::uint32_t line = c.line;
        lines_.Advance(lines_[line]);
        Walk(line);
    } else {
        ready_.Drop(id);
    }
    progress_.Touch(taken.pair.domain);
    if (taken.pair.attempt == 1)
        progress_.TakeFirst(taken.pair.domain);
    else
        second_.Taken();
    in_flight_.Add(std::move(flight));
    return taken;
}

// ---- The run

void VisitSchedule::Refresh(std::int64_t now) {
    if (restore_.restoring())
        restore_.End();
    if (templates_.generation() != generation_)
        BuildLines();
    if (restore_.SortLines())
        for (std::uint32_t id = 0; id < lines_.size(); ++id)
            Walk(id);
    for (const HostSlots::Id slot : slots().Freed(now))
        ready_.HostFreed(slot);
    MoveWindow();
    second_.WakeDue(now, [this](std::uint32_t id) { ready_.Ready(id); });
    if (!second_.started() && progress_.AllFirstDone())
        StartSecondTries(now);
}

std::optional<VisitSchedule::Taken> VisitSchedule::Take(std::uint32_t tick, HostSlots::Exit exit) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    // What may go now through another exit stays ready for its lane.
    std::vector<std::uint32_t> passed;
    std::optional<Taken> taken;
    while (const auto id = ready_.Next()) {
        const Chance chance = HeldBack(*id, now, exit);
        if (chance == Chance::Go) {
            taken = TakeNow(*id, now, exit);
            break;
        }
        if (chance == Chance::OtherExit)
            passed.push_back(*id);
    }
    for (const std::uint32_t id : passed)
        ready_.Ready(id);
    return taken;
}

void VisitSchedule::Done(const VisitPair& pair, const Visit* visit, std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    const std::string host = EndFlight(pair, visit, now);
    if (pair.attempt > 1) {
        progress_.SecondTryEnded(pair.domain);
        return;
    }
    progress_.FirstDone(pair.domain);
    if (second_.enabled() && visit)
        AddSecondTry(pair, host, *visit, now);
    MoveWindow();
}

std::string VisitSchedule::EndFlight(const VisitPair& pair, const Visit* visit, std::int64_t now) {
    const auto ended = in_flight_.End(pair);
    std::string host;
    if (!ended)
        return host;
    if (ended->slot) {
        host = queues_.HostOfSlot(*ended->slot);
        slots().Done(*ended->slot, visit, now, ended->exit);
    }
    if (ended->gated)
        gates_.Leave(ended->service_template, [this](std::uint32_t id) { ready_.Ready(id); });
    return host;
}

void VisitSchedule::Return(const VisitPair& pair, std::vector<HostSlots::Exit> avoid,
                           std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    auto ended = in_flight_.End(pair);
    if (!ended)
        return;
    Candidate c;
    if (ended->slot) {
        c.host = queues_.HostOfSlot(*ended->slot);
        slots().Done(*ended->slot, nullptr, now, ended->exit);
    }
    if (ended->gated)
        gates_.Leave(ended->service_template, [this](std::uint32_t id) { ready_.Ready(id); });
    c.key = {pair.domain, pair.service};
    c.attempt = pair.attempt;
    c.line = LineFor(ended->service_template);
    c.gated = ended->gated;
    c.second_text = ended->second_text;
    c.avoid = std::move(ended->avoid);
    c.avoid.insert(c.avoid.end(), avoid.begin(), avoid.end());
    if (pair.attempt == 1)
        progress_.UntakeFirst();
    else
        second_.Untaken();
    ready_.Ready(ready_.Add(std::move(c)));
}

void VisitSchedule::MoveWindow() {
    window_.Move(
        progress_.size(), [this](std::size_t d) { return progress_.FirstTriesDone(d); },
        [this](std::uint32_t id) { ready_.Ready(id); });
}

void VisitSchedule::Restore(const Visit& visit, std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    const PairKey key{visit.domain, visit.service};
    const bool in_list = one_service_ ? key.service == *one_service_
                                      : key.service < progress_.CountOf(key.domain).places;
    const std::uint32_t line = lines_.LineOfPlace(key.service);
    if (!in_list || line == kNoId)
        return; // not in this run, or another shard's
    if (visit.attempt > 1) {
        const auto owed = restore_.OwedAt(key);
        if (owed && second_.MadeBefore(*owed))
            progress_.SecondTryEnded(key.domain);
        return;
    }
    if (!restore_.FirstTry(key))
        return;
    progress_.Restored(key.domain);
    restore_.Done(line, key);
    if (!second_.enabled())
        return;
    // A wait a server asked for before the break is long over.
    Visit owed = visit;
    owed.retry_after = -1;
    const std::string host = queues_.HostOf(key.domain, templates_[key.service]);
    AddSecondTry({key.domain, key.service, 1}, host, owed, now);
}

// ---- What the run is told

std::optional<std::int32_t> VisitSchedule::NextChance(std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    std::optional<std::int64_t> soonest = slots().NextFree();
    if (const auto wake = second_.NextWake())
        soonest = std::min(soonest.value_or(*wake), *wake);
    if (!soonest)
        return std::nullopt;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*soonest - now, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string VisitSchedule::WaitingFor(std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    const auto first = ready_.FirstWaiting();
    if (!first)
        return {};
    const std::string& host = HostOf(ready_[*first]);
    if (host.empty())
        return {};
    const auto slot = queues_.FindSlot(host);
    return slot && !slots().FreeThroughAny(*slot, now) ? host : std::string();
}

} // namespace quillet

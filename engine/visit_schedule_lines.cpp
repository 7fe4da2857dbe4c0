// How the schedule fills its lines: each work line walked in order of the
// run, the pairs left over from a break first, and the second tries owed
// once every first try has gone.
#include "engine/visit_schedule.h"

#include <algorithm>

namespace quillet {

// ---- Lines

void VisitSchedule::BuildLines() {
    if (second_.started()) {
        generation_ = templates_.generation();
        return; // every first try is done; second tries keep their templates
    }
    const std::vector<PairKey> left = LeftOver();
    generation_ = templates_.generation();
    const std::size_t foreign = MakeLines();
    const std::size_t places = one_service_ ? 1 : templates_.Count();
    progress_.CountFromFresh(places, foreign);
    window_.Size(places);
    for (const PairKey& key : left) {
        const std::uint32_t line = lines_.LineOfPlace(key.service);
        if (line == kNoId)
            progress_.PassOver(key.domain); // the list no longer reaches its place
        else
            lines_[line].queued.push_back({key});
    }
    for (std::uint32_t line = 0; line < lines_.size(); ++line)
        Walk(line);
}

std::vector<PairKey> VisitSchedule::LeftOver() {
    // What the lines had not given out of the domains begun: the list that
    // takes their place visits it, as far as it reaches.
    std::vector<PairKey> left;
    ready_.ForEachWaiting([&](const PairKey& key, std::uint32_t id) {
        const Candidate& c = ready_[id];
        if (!c.walks) {
            left.push_back(key);
            return;
        }
        lines_.ForEachLeft(lines_[c.line], progress_.fresh(),
                           [&](const PairKey& pair, bool walked) {
                               if (!walked || !restore_.Has(c.line, pair))
                                   left.push_back(pair);
                           });
    });
    std::sort(left.begin(), left.end());
    ready_.Clear();
    window_.Clear();
    gates_.ClearParked();
    lines_.Clear();
    restore_.ClearLines();
    return left;
}

std::size_t VisitSchedule::MakeLines() {
    const std::size_t count = templates_.Count();
    std::size_t foreign = 0;
    lines_.Places(count);
    if (one_service_ && *one_service_ >= count) {
        for (std::size_t d = progress_.fresh(); d < progress_.size(); ++d)
            progress_.PassOver(d); // the list got shorter than the step's place
        progress_.ReachEnd();
    }
    for (std::size_t place = 0; place < count; ++place) {
        if (one_service_ && place != *one_service_)
            continue;
        if (share_.ForeignTemplate(queues_.FixedHost(templates_[place]))) {
            ++foreign; // another shard's for every domain
            continue;
        }
        lines_.Place(place, LineFor(templates_[place]));
    }
    return foreign;
}

bool VisitSchedule::Foreign(const WorkLine& line, const PairKey& key) const {
    if (!line.by_template || !queues_.knows_hosts())
        return false;
    return share_.ForeignPair([&] { return queues_.HostOf(key.domain, templates_[key.service]); });
}

void VisitSchedule::Walk(std::uint32_t id) {
    WorkLine& line = lines_[id];
    // Past what was done before the break, and past another shard's pairs.
    while (line.queued.empty() && lines_.Walking(line)) {
        const PairKey key = WorkLines::WalkPair(line);
        if (!restore_.Has(id, key)) {
            if (!Foreign(line, key))
                break;
            progress_.PassForeign(key.domain);
            share_.Passed();
        }
        lines_.AdvanceWalk(line);
    }
    if (line.head != kNoId)
        ready_.Unlist(line.head);
    if (line.queued.empty() && !lines_.Walking(line)) {
        if (line.head != kNoId)
            ready_.Drop(line.head);
        line.head = kNoId;
        return;
    }
    if (line.head == kNoId)
        line.head = ready_.Add(lines_.Head(id, second_.hosts()));
    else
        ready_.Put(line.head, lines_.Head(id, second_.hosts()));
    ready_.Ready(line.head);
}

// ---- Second tries

void VisitSchedule::AddSecondTry(const VisitPair& first, const std::string& host,
                                 const Visit& visit, std::int64_t now) {
    const PairKey key{first.domain, first.service};
    const auto retry = second_.Owe(key, host, visit, now);
    if (!retry)
        return;
    progress_.OweSecondTry(first.domain);
    if (second_.started()) {
        Owe(*retry, now);
        return;
    }
    const std::size_t at = second_.Keep(*retry);
    if (restore_.restoring())
        restore_.Owed(key, at);
}

void VisitSchedule::Owe(const SecondTry& retry, std::int64_t now) {
    Candidate c;
    c.key = retry.key;
    c.attempt = 2;
    c.line = LineFor(second_.texts()[retry.text]);
    c.gated = lines_[c.line].by_template;
    c.second_text = retry.text;
    c.host = second_.hosts()[retry.host];
    const std::uint32_t id = ready_.Add(std::move(c));
    if (retry.not_before > now)
        second_.Snooze(retry.not_before, id);
    else
        ready_.Ready(id);
}

void VisitSchedule::StartSecondTries(std::int64_t now) {
    // Each in its line, behind the ones before it; one whose server asked
    // for a wait still running waits apart.
    for (const SecondTry& retry : second_.Start()) {
        if (retry.done)
            continue;
        if (retry.not_before > now) {
            Owe(retry, now);
            continue;
        }
        lines_[LineFor(second_.texts()[retry.text])].queued.push_back(
            {retry.key, 2, retry.text, retry.host});
    }
    for (std::uint32_t line = 0; line < lines_.size(); ++line)
        if (!lines_[line].queued.empty())
            Walk(line);
    restore_.ForgetOwed();
}

} // namespace quillet

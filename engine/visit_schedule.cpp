#include "engine/visit_schedule.h"

#include "lists/substitution.h"

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

// How many pairs the lines may run ahead of the first domain not done.
constexpr std::size_t kWindowPairs = 100'000;

bool Same(const VisitPair& a, const VisitPair& b) {
    return a.domain == b.domain && a.service == b.service && a.attempt == b.attempt;
}

std::uint64_t Packed(std::size_t domain, std::size_t service) {
    return (std::uint64_t{domain} << 32) | std::uint64_t{service};
}

const std::string kNoHost;

} // namespace

HostRule AddressHosts(const std::vector<std::u16string>& domains) {
    HostRule rule;
    rule.of = [&domains](std::size_t d, const std::u16string& service_template) {
        return AddressHost(BrowserSubstitution(service_template, domains[d]));
    };
    // Two domains that share no letter at any place: where they give one
    // host, the domain is not in it.
    rule.fixed = [](const std::u16string& service_template) -> std::optional<std::string> {
        std::string host = AddressHost(BrowserSubstitution(service_template, u"a.invalid"));
        if (host != AddressHost(BrowserSubstitution(service_template, u"zz.example")))
            return std::nullopt;
        return host;
    };
    return rule;
}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates, bool second_tries)
    : VisitSchedule(domains, templates, std::nullopt, second_tries) {}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates,
                             std::optional<std::size_t> one_service, bool second_tries)
    : templates_(templates), one_service_(one_service), second_tries_(second_tries),
      domains_(domains) {
    BuildLines();
}

VisitSchedule VisitSchedule::OneService(const StringList& templates, std::size_t service) {
    return VisitSchedule(1, templates, service, false);
}

VisitSchedule VisitSchedule::SecondTries(const StringList& templates,
                                         const std::vector<Visit>& visits, std::uint32_t now) {
    // No first tries: the round has made them.
    VisitSchedule schedule(1, templates, std::nullopt, true);
    schedule.candidates_.clear();
    schedule.ready_.clear();
    schedule.waiting_.clear();
    schedule.lines_.clear();
    schedule.services_from_ = {{0, 0, 0}};
    schedule.first_total_ = 0;
    schedule.second_phase_ = true;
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
    hosts_ = std::move(rule);
    fixed_hosts_.clear();
    BuildLines();
}

void VisitSchedule::SetShare(std::function<bool(const std::string& host)> mine) {
    mine_ = std::move(mine);
    BuildLines();
}

// ---- Lines

const std::string& VisitSchedule::FixedHost(const std::u16string& service_template) {
    const auto [it, added] = fixed_hosts_.try_emplace(service_template);
    if (added && hosts_.fixed)
        it->second = hosts_.fixed(service_template).value_or(std::string());
    return it->second;
}

const VisitSchedule::Count& VisitSchedule::CountOf(std::size_t domain) const {
    const auto after =
        std::upper_bound(services_from_.begin(), services_from_.end(), domain,
                         [](std::size_t d, const Count& count) { return d < count.from; });
    return *std::prev(after);
}

void VisitSchedule::BuildLines() {
    if (second_phase_) {
        generation_ = templates_.generation();
        return; // every first try is done; second tries keep their templates
    }
    const std::vector<Key> left = LeftOver();
    generation_ = templates_.generation();
    CountFromFreshDomain(MakeLines());
    for (const Key& key : left) {
        if (key.service >= line_of_place_.size() || line_of_place_[key.service] == kNone)
            PassOver(key.domain); // the list no longer reaches its place
        else
            lines_[line_of_place_[key.service]].queued.push_back({key});
    }
    for (std::uint32_t line = 0; line < lines_.size(); ++line)
        Walk(line);
}

std::vector<VisitSchedule::Key> VisitSchedule::LeftOver() {
    // What the lines had not given out of the domains begun: the list that
    // takes their place visits it, as far as it reaches.
    std::vector<Key> left;
    for (const auto& [key, id] : waiting_) {
        if (!candidates_[id].walks) {
            left.push_back(key);
            continue;
        }
        Line& line = lines_[candidates_[id].line];
        for (const Queued& queued : line.queued)
            left.push_back(queued.key);
        while (Walking(line) && line.domain < fresh_domain_) {
            const Key pair{line.domain, line.services[line.index]};
            if (!IsRestored(line, pair))
                left.push_back(pair);
            if (!AdvanceWalk(line))
                break;
        }
    }
    std::sort(left.begin(), left.end());
    candidates_.clear();
    unused_candidates_.clear();
    ready_.clear();
    waiting_.clear();
    parked_on_host_.clear();
    parked_on_window_.clear();
    for (auto& [text, gate] : gates_)
        gate.parked.clear();
    lines_.clear();
    line_by_host_.clear();
    line_by_text_.clear();
    return left;
}

void VisitSchedule::CountFromFreshDomain(std::size_t foreign_places) {
    const std::size_t places = one_service_ ? 1 : templates_.Count();
    if (services_from_.empty() || services_from_.back().from != fresh_domain_)
        services_from_.push_back({fresh_domain_});
    services_from_.back().places = places;
    services_from_.back().foreign = foreign_places;
    first_total_ = 0;
    for (std::size_t i = 0; i < services_from_.size(); ++i) {
        const Count& count = services_from_[i];
        const std::size_t end =
            i + 1 < services_from_.size() ? services_from_[i + 1].from : domains_.size();
        first_total_ += (end - std::min(count.from, end)) * (count.places - count.foreign);
    }
    window_ = std::max<std::size_t>(2, kWindowPairs / std::max<std::size_t>(places, 1));
}

std::size_t VisitSchedule::MakeLines() {
    const std::size_t count = templates_.Count();
    std::size_t foreign = 0;
    line_of_place_.assign(count, kNone);
    if (one_service_ && *one_service_ >= count) {
        for (std::size_t d = fresh_domain_; d < domains_.size(); ++d)
            PassOver(d); // the list got shorter than the step's place
        fresh_domain_ = domains_.size();
    }
    for (std::size_t place = 0; place < count; ++place) {
        if (one_service_ && place != *one_service_)
            continue;
        const std::string& host = FixedHost(templates_[place]);
        if (mine_ && !host.empty() && !mine_(host)) {
            ++foreign; // another shard's for every domain
            continue;
        }
        const std::uint32_t line = LineFor(templates_[place]);
        lines_[line].services.push_back(place);
        line_of_place_[place] = line;
    }
    return foreign;
}

std::uint32_t VisitSchedule::LineFor(const std::u16string& service_template) {
    const std::string& host = FixedHost(service_template);
    const auto next = static_cast<std::uint32_t>(lines_.size());
    const std::uint32_t line = host.empty()
                                   ? line_by_text_.try_emplace(service_template, next).first->second
                                   : line_by_host_.try_emplace(host, next).first->second;
    if (line == next) {
        Line made;
        made.domain = fresh_domain_;
        made.by_template = host.empty();
        if (!host.empty())
            made.slot = slots_.Of(host);
        lines_.push_back(std::move(made));
    }
    return line;
}

void VisitSchedule::Advance(Line& line) {
    if (!line.queued.empty())
        line.queued.pop_front();
    else
        AdvanceWalk(line);
}

bool VisitSchedule::AdvanceWalk(Line& line) {
    if (++line.index == line.services.size()) {
        line.index = 0;
        ++line.domain;
    }
    return line.domain < domains_.size();
}

bool VisitSchedule::IsRestored(Line& line, const Key& key) {
    while (line.next_restored < line.restored.size() && line.restored[line.next_restored] < key)
        ++line.next_restored;
    return line.next_restored < line.restored.size() && line.restored[line.next_restored] == key;
}

bool VisitSchedule::Foreign(const Line& line, const Key& key) {
    if (!mine_ || !line.by_template || !hosts_.of)
        return false;
    return !mine_(hosts_.of(key.domain, templates_[key.service]));
}

void VisitSchedule::PassForeign(std::size_t domain) {
    ++domains_[domain].done;
    ++first_done_;
    ++first_taken_;
    ++foreign_passed_;
}

void VisitSchedule::Walk(std::uint32_t id) {
    Line& line = lines_[id];
    // Past what was done before the break, and past another shard's pairs.
    while (line.queued.empty() && Walking(line)) {
        const Key key{line.domain, line.services[line.index]};
        if (!IsRestored(line, key)) {
            if (!Foreign(line, key))
                break;
            PassForeign(key.domain);
        }
        AdvanceWalk(line);
    }
    if (line.head != kNone) {
        const Candidate& head = candidates_[line.head];
        waiting_.erase({head.key, line.head});
        ready_.erase({head.key, line.head});
    }
    if (line.queued.empty() && !Walking(line)) {
        if (line.head != kNone)
            Drop(line.head);
        line.head = kNone;
        return;
    }
    Candidate next;
    next.line = id;
    next.walks = true;
    next.gated = line.by_template;
    if (line.queued.empty()) {
        next.key = {line.domain, line.services[line.index]};
    } else {
        const Queued& queued = line.queued.front();
        next.key = queued.key;
        next.attempt = queued.attempt;
        next.second_text = queued.text;
        if (queued.host != kNone)
            next.host = hosts_seen_[queued.host];
    }
    if (line.head == kNone) {
        line.head = NewCandidate(std::move(next));
    } else {
        candidates_[line.head] = std::move(next);
        waiting_.insert({candidates_[line.head].key, line.head});
    }
    Ready(line.head);
}

// ---- Candidates

std::uint32_t VisitSchedule::NewCandidate(Candidate candidate) {
    std::uint32_t id = 0;
    if (unused_candidates_.empty()) {
        id = static_cast<std::uint32_t>(candidates_.size());
        candidates_.push_back(std::move(candidate));
    } else {
        id = unused_candidates_.back();
        unused_candidates_.pop_back();
        candidates_[id] = std::move(candidate);
    }
    waiting_.insert({candidates_[id].key, id});
    return id;
}

void VisitSchedule::Ready(std::uint32_t id) {
    ready_.insert({candidates_[id].key, id});
}

void VisitSchedule::Drop(std::uint32_t id) {
    Candidate& c = candidates_[id];
    waiting_.erase({c.key, id});
    ready_.erase({c.key, id});
    c = Candidate{};
    unused_candidates_.push_back(id);
}

const std::u16string& VisitSchedule::TemplateOf(const Candidate& c) const {
    return c.attempt > 1 ? texts_[c.second_text] : templates_[c.key.service];
}

const std::string& VisitSchedule::HostOf(Candidate& c) {
    if (c.line != kNone && lines_[c.line].slot)
        return slots_.name(*lines_[c.line].slot);
    if (c.host)
        return *c.host;
    if (!hosts_.of)
        return kNoHost;
    c.host = hosts_.of(c.key.domain, TemplateOf(c));
    return *c.host;
}

bool VisitSchedule::HeldBack(std::uint32_t id, std::int64_t now) {
    if (candidates_[id].attempt == 1 && candidates_[id].key.domain >= open_from_ + window_) {
        parked_on_window_.push_back(id);
        return true;
    }
    if (candidates_[id].gated) {
        Gate& gate = gates_[TemplateOf(candidates_[id])];
        if (gate.in_flight) {
            gate.parked.push_back(id); // the whole line waits for its template
            return true;
        }
    }
    const std::string& host = HostOf(candidates_[id]);
    if (host.empty())
        return false;
    const HostSlots::Id slot = slots_.Of(host);
    if (slots_.Free(slot, now))
        return false;
    const Candidate c = candidates_[id];
    std::uint32_t parked = id;
    if (c.walks && !lines_[c.line].slot) {
        // Each pair of a template line has a host of its own: this one waits
        // for it, and the line goes on.
        Candidate apart = c;
        apart.walks = false;
        apart.host = host;
        parked = NewCandidate(std::move(apart));
        fresh_domain_ = std::max(fresh_domain_, c.key.domain + 1);
        Advance(lines_[c.line]);
        Walk(c.line);
    }
    parked_on_host_[slot].push_back(parked);
    slots_.Watch(slot);
    return true;
}

VisitSchedule::Taken VisitSchedule::TakeNow(std::uint32_t id, std::int64_t now) {
    Candidate& c = candidates_[id];
    Taken taken{{c.key.domain, c.key.service, c.attempt}, TemplateOf(c), HostOf(c)};
    InFlight flight{taken.pair, taken.service_template, std::nullopt, c.gated};
    if (!taken.host.empty()) {
        flight.slot = slots_.Of(taken.host);
        slots_.Asked(*flight.slot, now);
    }
    if (c.gated)
        gates_[taken.service_template].in_flight = true;
    if (c.walks) {
        Advance(lines_[c.line]);
        Walk(c.line);
    } else {
        Drop(id);
    }
    domains_[taken.pair.domain].touched = true;
    if (taken.pair.attempt == 1) {
        fresh_domain_ = std::max(fresh_domain_, taken.pair.domain + 1);
        ++first_taken_;
    } else {
        --retries_untaken_;
    }
    in_flight_.push_back(std::move(flight));
    return taken;
}

// ---- The run

void VisitSchedule::Refresh(std::int64_t now) {
    if (restoring_) {
        restoring_ = false;
        owed_at_ = {};
        restored_seen_ = {};
    }
    if (templates_.generation() != generation_)
        BuildLines();
    if (restored_unsorted_) {
        restored_unsorted_ = false;
        for (std::uint32_t id = 0; id < lines_.size(); ++id) {
            std::sort(lines_[id].restored.begin(), lines_[id].restored.end());
            Walk(id);
        }
    }
    for (const HostSlots::Id slot : slots_.Freed(now)) {
        const auto parked = parked_on_host_.find(slot);
        if (parked == parked_on_host_.end())
            continue;
        for (const std::uint32_t id : parked->second)
            Ready(id);
        parked_on_host_.erase(parked);
    }
    MoveWindow();
    while (!not_due_.empty() && not_due_.begin()->first <= now) {
        Ready(not_due_.begin()->second);
        not_due_.erase(not_due_.begin());
    }
    if (!second_phase_ && first_done_ == first_total_)
        StartSecondTries(now);
}

std::optional<VisitSchedule::Taken> VisitSchedule::Take(std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    while (!ready_.empty()) {
        const std::uint32_t id = ready_.begin()->second;
        ready_.erase(ready_.begin());
        if (!HeldBack(id, now))
            return TakeNow(id, now);
    }
    return std::nullopt;
}

void VisitSchedule::Done(const VisitPair& pair, const Visit* visit, std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    const auto flight = std::find_if(in_flight_.begin(), in_flight_.end(),
                                     [&](const InFlight& f) { return Same(f.pair, pair); });
    std::string host;
    if (flight != in_flight_.end()) {
        if (flight->slot) {
            host = slots_.name(*flight->slot);
            slots_.Done(*flight->slot, visit, now);
        }
        if (flight->gated) {
            Gate& gate = gates_[flight->service_template];
            gate.in_flight = false;
            for (const std::uint32_t id : gate.parked)
                Ready(id);
            gate.parked.clear();
        }
        in_flight_.erase(flight);
    }
    DomainState& domain = domains_[pair.domain];
    if (pair.attempt > 1) {
        --domain.second_tries_open;
        return;
    }
    ++domain.done;
    ++first_done_;
    if (second_tries_ && visit)
        AddSecondTry(pair, host, *visit, now);
    MoveWindow();
}

void VisitSchedule::MoveWindow() {
    const std::size_t from = open_from_;
    while (open_from_ < domains_.size() && FirstTriesDone(open_from_))
        ++open_from_;
    if (open_from_ == from)
        return;
    for (const std::uint32_t id : parked_on_window_)
        Ready(id);
    parked_on_window_.clear();
}

void VisitSchedule::PassOver(std::size_t domain) {
    domains_[domain].touched = true;
    ++domains_[domain].done;
    ++first_done_;
    ++first_taken_;
}

void VisitSchedule::Restore(const Visit& visit, std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    const std::size_t d = visit.domain, s = visit.service;
    const bool in_list = one_service_ ? s == *one_service_ : s < CountOf(d).places;
    if (!in_list || s >= line_of_place_.size() || line_of_place_[s] == kNone)
        return; // not in this run, or another shard's
    const std::uint64_t packed = Packed(d, s);
    if (visit.attempt > 1) {
        const auto owed = owed_at_.find(packed);
        if (owed != owed_at_.end() && !second_tries_owed_[owed->second].done) {
            second_tries_owed_[owed->second].done = true;
            --retries_untaken_;
            --domains_[d].second_tries_open;
        }
        return;
    }
    if (!restored_seen_.insert(packed).second)
        return;
    DomainState& domain = domains_[d];
    domain.touched = true;
    ++domain.done;
    ++first_done_;
    ++first_taken_;
    fresh_domain_ = std::max(fresh_domain_, d + 1);
    lines_[line_of_place_[s]].restored.push_back({d, s});
    restored_unsorted_ = true;
    if (!second_tries_)
        return;
    // A wait a server asked for before the break is long over.
    Visit owed = visit;
    owed.retry_after = -1;
    std::string host = hosts_.of ? hosts_.of(d, templates_[s]) : std::string();
    AddSecondTry({d, s, 1}, host, owed, now);
}

// ---- Second tries

void VisitSchedule::AddSecondTry(const VisitPair& first, const std::string& host,
                                 const Visit& visit, std::int64_t now) {
    if (!WorthASecondTry(visit))
        return;
    SecondTry retry{{first.domain, first.service},
                    Intern(texts_, text_ids_, visit.service_template),
                    Intern(hosts_seen_, host_ids_, host),
                    now};
    // A server that says when to come back is heard, within reason.
    if (const auto wait = AskedWait(visit))
        retry.not_before = now + *wait;
    ++retries_added_;
    ++retries_untaken_;
    ++domains_[first.domain].second_tries_open;
    if (second_phase_) {
        Owe(retry, now);
        return;
    }
    if (restoring_)
        owed_at_[Packed(first.domain, first.service)] = second_tries_owed_.size();
    second_tries_owed_.push_back(retry);
}

template <typename Text>
std::uint32_t VisitSchedule::Intern(std::vector<Text>& texts,
                                    std::unordered_map<Text, std::uint32_t>& ids,
                                    const Text& text) {
    const auto [it, added] = ids.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
    if (added)
        texts.push_back(text);
    return it->second;
}

void VisitSchedule::Owe(const SecondTry& retry, std::int64_t now) {
    Candidate c;
    c.key = retry.key;
    c.attempt = 2;
    c.line = LineFor(texts_[retry.text]);
    c.gated = lines_[c.line].by_template;
    c.second_text = retry.text;
    c.host = hosts_seen_[retry.host];
    const std::uint32_t id = NewCandidate(std::move(c));
    if (retry.not_before > now)
        not_due_.insert({retry.not_before, id});
    else
        Ready(id);
}

void VisitSchedule::StartSecondTries(std::int64_t now) {
    second_phase_ = true;
    // In list order, domain by domain, whatever order the first tries ended in.
    std::vector<SecondTry> owed = std::move(second_tries_owed_);
    std::stable_sort(owed.begin(), owed.end(),
                     [](const SecondTry& a, const SecondTry& b) { return a.key < b.key; });
    // Each in its line, behind the ones before it; one whose server asked
    // for a wait still running waits apart.
    for (const SecondTry& retry : owed) {
        if (retry.done)
            continue;
        if (retry.not_before > now) {
            Owe(retry, now);
            continue;
        }
        lines_[LineFor(texts_[retry.text])].queued.push_back(
            {retry.key, 2, retry.text, retry.host});
    }
    for (std::uint32_t line = 0; line < lines_.size(); ++line)
        if (!lines_[line].queued.empty())
            Walk(line);
    second_tries_owed_.clear();
    owed_at_.clear();
}

// ---- What the run is told

std::optional<std::int32_t> VisitSchedule::NextChance(std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    std::optional<std::int64_t> soonest = slots_.NextFree();
    if (!not_due_.empty())
        soonest = std::min(soonest.value_or(not_due_.begin()->first), not_due_.begin()->first);
    if (!soonest)
        return std::nullopt;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*soonest - now, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string VisitSchedule::WaitingFor(std::uint32_t tick) {
    const std::int64_t now = clock_(tick);
    Refresh(now);
    if (waiting_.empty())
        return {};
    const std::string& host = HostOf(candidates_[waiting_.begin()->second]);
    if (host.empty())
        return {};
    const auto slot = slots_.Find(host);
    return slot && !slots_.Free(*slot, now) ? host : std::string();
}

bool VisitSchedule::Finished(std::size_t domain) const {
    return FirstTriesDone(domain) && domains_[domain].second_tries_open == 0;
}

} // namespace quillet

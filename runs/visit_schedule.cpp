#include "runs/visit_schedule.h"

#include <algorithm>
#include <tuple>

namespace quillet {

namespace {

// The longest wait a server's Retry-After gets.
constexpr std::int64_t kLongestRetryWait = 10 * 60 * 1000;

bool Same(const VisitPair& a, const VisitPair& b) {
    return a.domain == b.domain && a.service == b.service && a.attempt == b.attempt;
}

} // namespace

bool WorthASecondTry(const Visit& visit) {
    switch (visit.outcome) {
    case VisitOutcome::Failed:
    case VisitOutcome::Timeout:
        return true;
    case VisitOutcome::Loaded:
        return visit.status == 429 || visit.status >= 500;
    case VisitOutcome::Pending:
    case VisitOutcome::Replaced:
    case VisitOutcome::Stopped:
        break;
    }
    return false;
}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates, bool second_tries)
    : VisitSchedule(domains, templates, 0, false, second_tries) {}

VisitSchedule::VisitSchedule(std::size_t domains, const StringList& templates,
                             std::size_t first_service, bool one_service, bool second_tries)
    : templates_(templates), first_service_(first_service), one_service_(one_service),
      second_tries_(second_tries), domains_(domains) {}

VisitSchedule VisitSchedule::OneService(const StringList& templates, std::size_t service) {
    return VisitSchedule(1, templates, service, true, false);
}

VisitSchedule VisitSchedule::SecondTries(const StringList& templates,
                                         const std::vector<Visit>& visits, std::uint32_t now) {
    // No first tries: the round has made them.
    VisitSchedule schedule(1, templates, 0, false, true);
    schedule.domains_[0].end = 0;
    schedule.first_untaken_domain_ = 1;
    for (const Visit& visit : visits) {
        if (visit.attempt != 1)
            continue;
        // A wait the server asked for counts from its answer.
        const auto ended = visit.requested_at + static_cast<std::uint32_t>(visit.seconds * 1000);
        const bool answered_before_now = static_cast<std::int32_t>(now - ended) >= 0;
        schedule.AddSecondTry({{0, visit.service, 1}, visit.service_template, {}}, visit,
                              answered_before_now ? ended : now);
    }
    return schedule;
}

std::optional<VisitSchedule::Taken> VisitSchedule::Take(std::uint32_t now, std::int32_t pause) {
    if (auto first = TakeFirstTry(now, pause))
        return first;
    return TakeSecondTry(now, pause);
}

const std::string& VisitSchedule::HostOfPair(std::size_t domain, std::size_t index) {
    Domain& d = domains_[domain];
    if (d.hosts.size() != d.pairs.size())
        d.hosts.assign(d.pairs.size(), std::string(1, '\0')); // '\0': not worked out yet
    std::string& host = d.hosts[index];
    if (host.size() == 1 && host[0] == '\0')
        host = host_of_ ? host_of_(domain, templates_[first_service_ + index]) : std::string();
    return host;
}

std::optional<std::int32_t> VisitSchedule::HostWait(const Host& host, std::uint32_t now,
                                                    std::int32_t pause) const {
    if (host.busy > 0)
        return std::nullopt;
    std::int32_t wait = 0;
    if (host.asked)
        wait = std::max(
            wait, static_cast<std::int32_t>(host.last_asked +
                                            static_cast<std::uint32_t>(std::max(pause, 0)) - now));
    if (host.held)
        wait = std::max(wait, static_cast<std::int32_t>(host.held_until - now));
    return wait;
}

bool VisitSchedule::HostFree(const std::string& host, std::uint32_t now, std::int32_t pause) const {
    if (host.empty())
        return true;
    const auto it = hosts_.find(host);
    if (it == hosts_.end())
        return true;
    const auto wait = HostWait(it->second, now, pause);
    return wait && *wait <= 0;
}

VisitSchedule::Taken VisitSchedule::TakeNow(Taken taken, std::uint32_t now) {
    if (!taken.host.empty()) {
        Host& host = hosts_[taken.host];
        ++host.busy;
        host.asked = true;
        host.last_asked = now;
    }
    in_flight_.push_back(taken);
    return taken;
}

std::optional<VisitSchedule::Taken> VisitSchedule::TakeFirstTry(std::uint32_t now,
                                                                std::int32_t pause) {
    for (std::size_t d = first_untaken_domain_; d < domains_.size(); ++d) {
        Domain& domain = Begun(d);
        for (std::size_t i = domain.next_untaken; i < domain.pairs.size(); ++i) {
            if (domain.pairs[i] != PairState::Untaken)
                continue;
            const std::size_t service = first_service_ + i;
            if (service >= templates_.Count()) {
                // The list got shorter: nothing to visit here.
                domain.pairs[i] = PairState::Done;
                ++domain.touched;
                ++domain.done;
            } else if (!Busy(templates_[service]) && HostFree(HostOfPair(d, i), now, pause)) {
                domain.pairs[i] = PairState::Taken;
                ++domain.touched;
                return TakeNow({{d, service, 1}, templates_[service], HostOfPair(d, i)}, now);
            }
        }
        while (domain.next_untaken < domain.pairs.size() &&
               domain.pairs[domain.next_untaken] != PairState::Untaken)
            ++domain.next_untaken;
        if (d == first_untaken_domain_ && domain.next_untaken == domain.pairs.size())
            ++first_untaken_domain_;
    }
    return std::nullopt;
}

VisitSchedule::Domain& VisitSchedule::Begun(std::size_t d) {
    Domain& domain = domains_[d];
    if (!domain.end) {
        domain.end =
            one_service_ ? first_service_ + 1 : std::max(templates_.Count(), first_service_);
        domain.pairs.assign(*domain.end - first_service_, PairState::Untaken);
    }
    return domain;
}

void VisitSchedule::Restore(const Visit& visit, std::uint32_t now) {
    Domain& domain = Begun(visit.domain);
    if (visit.service < first_service_ || visit.service - first_service_ >= domain.pairs.size())
        return;
    const std::size_t i = visit.service - first_service_;
    if (visit.attempt > 1) {
        for (SecondTry& retry : retries_)
            if (retry.taken.pair.domain == visit.domain &&
                retry.taken.pair.service == visit.service && retry.state != PairState::Done) {
                retry.state = PairState::Done;
                --domain.second_tries_open;
            }
        return;
    }
    if (domain.pairs[i] == PairState::Done)
        return;
    domain.pairs[i] = PairState::Done;
    ++domain.touched;
    ++domain.done;
    if (!second_tries_)
        return;
    // A wait a server asked for before the break is long over.
    Visit owed = visit;
    owed.retry_after = -1;
    AddSecondTry(
        {{visit.domain, visit.service, 1}, visit.service_template, HostOfPair(visit.domain, i)},
        owed, now);
}

std::optional<VisitSchedule::Taken> VisitSchedule::TakeSecondTry(std::uint32_t now,
                                                                 std::int32_t pause) {
    if (!FirstTriesDone())
        return std::nullopt;
    for (SecondTry& retry : retries_) {
        const bool due = static_cast<std::int32_t>(now - retry.not_before) >= 0;
        if (retry.state != PairState::Untaken || !due || Busy(retry.taken.service_template) ||
            !HostFree(retry.taken.host, now, pause))
            continue;
        retry.state = PairState::Taken;
        return TakeNow(retry.taken, now);
    }
    return std::nullopt;
}

void VisitSchedule::Done(const VisitPair& pair, const Visit* visit, std::uint32_t now) {
    const auto flight = std::find_if(in_flight_.begin(), in_flight_.end(),
                                     [&](const Taken& t) { return Same(t.pair, pair); });
    const Taken taken = flight != in_flight_.end() ? *flight : Taken{pair, {}, {}};
    if (flight != in_flight_.end())
        in_flight_.erase(flight);
    if (!taken.host.empty()) {
        Host& host = hosts_[taken.host];
        if (host.busy > 0)
            --host.busy;
        // A host that asks for a wait gets it, ten minutes at most, from
        // every lane and for every domain.
        if (visit && (visit->status == 429 || visit->status == 503) && visit->retry_after > 0) {
            const auto until =
                now + static_cast<std::uint32_t>(std::min<std::int64_t>(
                          std::int64_t{visit->retry_after} * 1000, kLongestRetryWait));
            if (!host.held || static_cast<std::int32_t>(until - host.held_until) > 0)
                host.held_until = until;
            host.held = true;
        }
    }
    Domain& domain = domains_[pair.domain];
    if (pair.attempt > 1) {
        for (SecondTry& retry : retries_)
            if (Same(retry.taken.pair, pair) && retry.state == PairState::Taken) {
                retry.state = PairState::Done;
                --domain.second_tries_open;
            }
        return;
    }
    domain.pairs[pair.service - first_service_] = PairState::Done;
    ++domain.done;
    if (second_tries_ && visit)
        AddSecondTry(taken, *visit, now);
}

void VisitSchedule::AddSecondTry(const Taken& first, const Visit& visit, std::uint32_t now) {
    if (!WorthASecondTry(visit))
        return;
    SecondTry retry{first, now};
    retry.taken.pair.attempt = 2;
    retry.taken.host = first.host;
    retry.taken.service_template = visit.service_template;
    // A server that says when to come back is heard, within reason.
    if ((visit.status == 429 || visit.status == 503) && visit.retry_after > 0)
        retry.not_before = now + static_cast<std::uint32_t>(std::min<std::int64_t>(
                                     std::int64_t{visit.retry_after} * 1000, kLongestRetryWait));
    // In list order, domain by domain, whatever order the first tries ended in.
    const auto at = std::find_if(retries_.begin(), retries_.end(), [&](const SecondTry& r) {
        return std::tie(r.taken.pair.domain, r.taken.pair.service) >
               std::tie(retry.taken.pair.domain, retry.taken.pair.service);
    });
    retries_.insert(at, retry);
    ++domains_[first.pair.domain].second_tries_open;
}

bool VisitSchedule::FirstTriesDone() const {
    if (first_untaken_domain_ < domains_.size())
        return false;
    return std::all_of(domains_.begin(), domains_.end(),
                       [](const Domain& d) { return d.done == d.pairs.size(); });
}

bool VisitSchedule::AllTaken() const {
    for (std::size_t d = first_untaken_domain_; d < domains_.size(); ++d) {
        const Domain& domain = domains_[d];
        if (!domain.end ||
            std::find(domain.pairs.begin() + static_cast<std::ptrdiff_t>(domain.next_untaken),
                      domain.pairs.end(), PairState::Untaken) != domain.pairs.end())
            return false;
    }
    return std::none_of(retries_.begin(), retries_.end(),
                        [](const SecondTry& r) { return r.state == PairState::Untaken; });
}

std::optional<std::int32_t> VisitSchedule::NextChance(std::uint32_t now, std::int32_t pause) const {
    std::optional<std::int32_t> soonest;
    const auto note = [&](std::int32_t wait) {
        wait = std::max(wait, 0);
        soonest = std::min(soonest.value_or(wait), wait);
    };
    for (const SecondTry& retry : retries_)
        if (retry.state == PairState::Untaken)
            note(static_cast<std::int32_t>(retry.not_before - now));
    // A host whose pause or asked-for wait is running: a pair of it may go
    // when that is over. (A host a lane is on frees with that lane's end.)
    for (const auto& [name, host] : hosts_)
        if (const auto wait = HostWait(host, now, pause); wait && *wait > 0)
            note(*wait);
    return soonest;
}

std::string VisitSchedule::WaitingFor(std::uint32_t now, std::int32_t pause) {
    for (std::size_t d = first_untaken_domain_; d < domains_.size(); ++d) {
        Domain& domain = domains_[d];
        for (std::size_t i = domain.next_untaken; i < domain.pairs.size(); ++i) {
            if (domain.pairs[i] != PairState::Untaken || first_service_ + i >= templates_.Count())
                continue;
            const std::string& host = HostOfPair(d, i);
            return HostFree(host, now, pause) ? std::string() : host;
        }
    }
    for (const SecondTry& retry : retries_)
        if (retry.state == PairState::Untaken)
            return HostFree(retry.taken.host, now, pause) ? std::string() : retry.taken.host;
    return {};
}

bool VisitSchedule::Finished(std::size_t domain) const {
    const Domain& d = domains_[domain];
    return d.end && d.done == d.pairs.size() && d.second_tries_open == 0;
}

std::size_t VisitSchedule::Planned() const {
    std::size_t planned = retries_.size();
    for (const Domain& d : domains_)
        planned +=
            d.end ? d.pairs.size() : std::max(templates_.Count(), first_service_) - first_service_;
    return planned;
}

bool VisitSchedule::Busy(const std::u16string& service_template) const {
    return std::any_of(in_flight_.begin(), in_flight_.end(),
                       [&](const Taken& t) { return t.service_template == service_template; });
}

} // namespace quillet

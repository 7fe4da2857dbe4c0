// Which (domain, service) pair of a run a lane visits next, and which are
// done: every rule about who may visit what lives here.
#pragma once

#include "lists/string_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct VisitPair {
    std::size_t domain = 0;
    std::size_t service = 0; // the template's place in the list
};

// The pairs in the order they are asked for: domain by domain, each in list
// order. A lane takes the first pair it may visit and hands it back when its
// visit is over. A service never gets two requests at the same time: a pair
// whose template a lane is visiting waits, and the next one goes first.
class VisitSchedule {
public:
    // Every service of `templates` for each of `domains` domains. The list is
    // the one in use, read as the run goes (a mode switch can change it): a
    // domain takes its number of services when its first pair comes up, and
    // a place the list no longer reaches is passed over.
    VisitSchedule(std::size_t domains, const StringList& templates);

    // The service at `service` of `templates` for one domain: a step of the
    // single-site run.
    static VisitSchedule OneService(const StringList& templates, std::size_t service);

    struct Taken {
        VisitPair pair;
        std::u16string service_template;
    };
    // The next pair for a free lane; nothing when every pair is taken or the
    // ones left wait for their template to be free.
    std::optional<Taken> Take();
    // The lane is done with the pair: its template is free again.
    void Done(const VisitPair& pair);

    // Nothing is left to take.
    bool AllTaken() const;
    // A pair of the domain was taken or passed over.
    bool Started(std::size_t domain) const { return domains_[domain].touched > 0; }
    // Every pair of the domain is done.
    bool Finished(std::size_t domain) const;
    std::size_t domain_count() const { return domains_.size(); }

private:
    enum class PairState : unsigned char { Untaken, Taken, Done };
    struct Domain {
        std::optional<std::size_t> end; // one past its last service, once it came up
        std::vector<PairState> pairs;   // from first_service_ to end
        std::size_t next_untaken = 0;   // no pair before it is untaken
        std::size_t touched = 0, done = 0;
    };

    VisitSchedule(std::size_t domains, const StringList& templates, std::size_t first_service,
                  bool one_service);
    bool Busy(const std::u16string& service_template) const;

    const StringList& templates_;
    std::size_t first_service_ = 0;
    bool one_service_ = false;
    std::vector<Domain> domains_;
    std::size_t first_untaken_domain_ = 0;
    // The pairs lanes are on, with the templates they took.
    std::vector<Taken> in_flight_;
};

} // namespace quillet

// Which (domain, service) pair a free lane of the multi-site run visits next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct LanePair {
    std::size_t domain = 0;
    std::size_t service = 0;
};

// Every pair once. A lane takes the first pair, domain by domain and in each
// domain in list order, whose service template no other lane is visiting: a
// service never gets two requests at the same time.
class LaneSchedule {
public:
    LaneSchedule(std::size_t domains, std::vector<std::u16string> templates);

    // The next pair for a free lane; nothing when every pair is taken or the
    // ones left wait for their template to be free.
    std::optional<LanePair> Take();
    // The lane is done with the pair: its template is free again.
    void Done(const LanePair& pair);

    bool AllTaken() const { return taken_count_ == taken_.size(); }
    // Pairs not done yet of this domain.
    std::size_t Open(std::size_t domain) const { return open_[domain]; }

private:
    std::vector<std::u16string> templates_;
    std::vector<bool> taken_; // domain-major
    std::size_t taken_count_ = 0;
    std::size_t first_open_ = 0;       // no pair before it is untaken
    std::vector<std::size_t> busy_;    // lanes on each template
    std::vector<std::size_t> same_as_; // the first service with the same template
    std::vector<std::size_t> open_;    // per domain
};

} // namespace quillet

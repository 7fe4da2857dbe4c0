// The requests the lanes are on.
#pragma once

#include "engine/host_slots.h"
#include "engine/pair_key.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// Each request out holds its host's slot and, for a template whose host
// depends on the domain, its template's gate, until its lane is done with
// it. There are as many as lanes, a few, so they are kept in a plain list.
class InFlight {
public:
    struct Request {
        VisitPair pair;
        std::u16string service_template;
        std::optional<HostSlots::Id> slot;
        bool gated = false;
        HostSlots::Exit exit = 0;
        std::vector<HostSlots::Exit> avoid; // as its candidate had them
        std::uint32_t second_text = kNoId;
    };

    void Add(Request request) { out_.push_back(std::move(request)); }
    // The lane is done with `pair` (a first try and its second are two
    // requests): what its request held; none for a pair not out.
    std::optional<Request> End(const VisitPair& pair);
    std::size_t size() const { return out_.size(); }

private:
    std::vector<Request> out_;
};

} // namespace quillet

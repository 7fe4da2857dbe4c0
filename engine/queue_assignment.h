// The rule that puts a run's request in its line and under its host's
// politeness.
#pragma once

#include "engine/host_slots.h"
#include "engine/work_lines.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

// Where a template's requests go.
struct HostRule {
    // The host of the request for the run's domain `domain`, in lower case;
    // "" where the address has none.
    std::function<std::string(std::size_t domain, const std::u16string& service_template)> of;
    // The host every domain's request goes to, where that does not depend
    // on the domain.
    std::function<std::optional<std::string>(const std::u16string& service_template)> fixed;
};

// The hosts of the addresses the run asks for, `domains` put into the
// templates as a browser asks for them.
HostRule AddressHosts(const std::vector<std::u16string>& domains);

// Which line a pair stands in and which politeness slot its request keeps
// are said here and nowhere else, so a change of what a slot stands for
// (a web host today) changes this rule alone. A template whose requests
// all go to one host stands in that host's line, under its slot; one whose
// host depends on the domain has a line of its own, and each of its pairs
// keeps the slot of its own host. The slots themselves are the run's
// politeness, apart from the order of its pairs.
class QueueAssignment {
public:
    // Before the first pair is placed.
    void SetHosts(HostRule rule);
    bool knows_hosts() const { return static_cast<bool>(rule_.of); }

    // The one host of a template's requests for every domain; "" where it
    // depends on the domain or there is none. Worked out once a template.
    const std::string& FixedHost(const std::u16string& service_template);
    // The line of a template's pairs in `lines`, made with its walk at
    // domain `from` if it has none.
    std::uint32_t LineFor(WorkLines& lines, const std::u16string& service_template,
                          std::size_t from);
    // The host of one pair's request; "" where hosts are not known.
    std::string HostOf(std::size_t domain, const std::u16string& service_template) const {
        return rule_.of ? rule_.of(domain, service_template) : std::string();
    }

    // The slot whose politeness a request to `host` keeps, made if new.
    HostSlots::Id SlotOf(const std::string& host) { return slots_.Of(host); }
    // The slot of `host`, if it has one: one it has not is free.
    std::optional<HostSlots::Id> FindSlot(const std::string& host) const {
        return slots_.Find(host);
    }
    // The host a slot's requests go to.
    const std::string& HostOfSlot(HostSlots::Id slot) const { return slots_.name(slot); }

    HostSlots& slots() { return slots_; }

private:
    HostRule rule_;
    HostSlots slots_;
    std::unordered_map<std::u16string, std::string> fixed_hosts_;
};

} // namespace quillet

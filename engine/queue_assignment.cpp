#include "engine/queue_assignment.h"

#include "lists/substitution.h"

namespace quillet {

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

void QueueAssignment::SetHosts(HostRule rule) {
    rule_ = std::move(rule);
    fixed_hosts_.clear();
}

const std::string& QueueAssignment::FixedHost(const std::u16string& service_template) {
    const auto [it, added] = fixed_hosts_.try_emplace(service_template);
    if (added && rule_.fixed)
        it->second = rule_.fixed(service_template).value_or(std::string());
    return it->second;
}

std::uint32_t QueueAssignment::LineFor(WorkLines& lines, const std::u16string& service_template,
                                       std::size_t from) {
    const std::string& host = FixedHost(service_template);
    const auto [line, made] = lines.LineFor(service_template, host, from);
    if (made && !host.empty())
        lines[line].slot = SlotOf(host);
    return line;
}

} // namespace quillet

// One request of a template at a time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

// A service never gets two requests at the same time, whatever host its
// address has: a pair whose template a lane is on waits at the template's
// gate, and the next pair goes first. A template that stands twice in the
// list is one service, so gates go by the template's text, not its place.
class TemplateGates {
public:
    // `candidate` waits while a request of `service_template` is out;
    // false when the gate is open.
    bool Hold(const std::u16string& service_template, std::uint32_t candidate) {
        Gate& gate = gates_[service_template];
        if (!gate.in_flight)
            return false;
        gate.parked.push_back(candidate);
        return true;
    }
    // A request of the template goes out.
    void Enter(const std::u16string& service_template) {
        gates_[service_template].in_flight = true;
    }
    // Its request is done: each candidate that waited goes to `release`,
    // once.
    template <typename Release>
    void Leave(const std::u16string& service_template, Release release) {
        Gate& gate = gates_[service_template];
        gate.in_flight = false;
        for (const std::uint32_t candidate : gate.parked)
            release(candidate);
        gate.parked.clear();
    }
    // Forgets who waits (the candidates are made anew); a request out
    // stays out.
    void ClearParked() {
        for (auto& [text, gate] : gates_)
            gate.parked.clear();
    }

private:
    struct Gate {
        bool in_flight = false;
        std::vector<std::uint32_t> parked;
    };
    std::unordered_map<std::u16string, Gate> gates_;
};

} // namespace quillet

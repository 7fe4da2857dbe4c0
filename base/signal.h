// A signal and its connections, for the events of the program's own
// objects (a browser's loads): whoever is interested connects, and the
// connection lasts as long as the object it returns.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quillet {

template <typename... Args> class Signal;

// Ends its callback's connection when it goes (or on Disconnect), whether
// the signal is still there or not.
class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept : end_(std::exchange(other.end_, {})) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            end_ = std::exchange(other.end_, {});
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Disconnect(); }

    void Disconnect() {
        if (end_)
            std::exchange(end_, {})();
    }

private:
    template <typename... Args> friend class Signal;
    explicit Connection(std::function<void()> end) : end_(std::move(end)) {}
    std::function<void()> end_;
};

// Emit calls every callback connected, in the order they were connected. A
// callback may connect or disconnect others, or itself, while it runs: one
// connected meanwhile is called from the next emission on, one
// disconnected is not called again.
template <typename... Args> class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection Connect(std::function<void(Args...)> callback) {
        auto slot = std::make_unique<Slot>(Slot{std::move(callback)});
        Slot* const at = slot.get();
        state_->slots.push_back(std::move(slot));
        return Connection([weak = std::weak_ptr<State>(state_), at] {
            if (const auto state = weak.lock())
                state->Drop(at);
        });
    }

    void Emit(const Args&... args) const {
        // Kept alive: a callback may end the object that holds the signal.
        const std::shared_ptr<State> state = state_;
        ++state->emitting;
        const std::size_t count = state->slots.size();
        for (std::size_t i = 0; i < count; ++i) {
            Slot* const slot = state->slots[i].get();
            if (slot->connected)
                slot->callback(args...);
        }
        if (--state->emitting == 0)
            state->Sweep();
    }

private:
    struct Slot {
        std::function<void(Args...)> callback;
        bool connected = true;
    };
    struct State {
        // Slots keep their place while a callback runs; the ones
        // disconnected go once no emission is on.
        std::vector<std::unique_ptr<Slot>> slots;
        int emitting = 0;

        void Drop(Slot* slot) {
            slot->connected = false;
            if (emitting == 0)
                Sweep();
        }
        void Sweep() {
            std::erase_if(slots, [](const std::unique_ptr<Slot>& s) { return !s->connected; });
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace quillet

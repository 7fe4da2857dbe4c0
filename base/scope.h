// A flag that holds while a scope runs, however the scope is left.
#pragma once

#include <functional>

namespace quillet {

// Runs a clean-up however the scope is left.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> clean_up) : clean_up_(std::move(clean_up)) {}
    ~ScopeExit() { clean_up_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> clean_up_;
};

class ScopedFlag {
public:
    // Sets `flag`, and calls `changed` after setting it and after clearing it.
    explicit ScopedFlag(bool& flag, std::function<void()> changed = {})
        : flag_(flag), changed_(std::move(changed)) {
        set(true);
    }
    ~ScopedFlag() { set(false); }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    void set(bool value) {
        flag_ = value;
        if (changed_)
            changed_();
    }

    bool& flag_;
    std::function<void()> changed_;
};

} // namespace quillet

// Figures of repeated, interleaved rounds: the median and the range.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quillet::bench {

class Spread {
public:
    void add(double value) { values_.push_back(value); }
    bool empty() const { return values_.empty(); }

    double median() const {
        std::vector<double> v = values_;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double low() const {
        return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end());
    }
    double high() const {
        return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end());
    }

    // "86.5 (80.1-90.2)" with `digits` after the point.
    std::string text(int digits = 1) const {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%.*f (%.*f-%.*f)", digits, median(), digits, low(),
                      digits, high());
        return buffer;
    }

private:
    std::vector<double> values_;
};

// Ratios of paired rounds: each round's own ratio, so that a slow moment of
// the machine falls on both sides of it.
inline Spread paired_ratio(const std::vector<double>& a, const std::vector<double>& b) {
    Spread ratio;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0)
            ratio.add(a[i] / b[i]);
    return ratio;
}

inline const char* verdict(bool holds) {
    return holds ? "holds" : "MISSED";
}

} // namespace quillet::bench

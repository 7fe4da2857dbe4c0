// Texts kept once each and named by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillet {

// A run whose busiest host asks for waits owes a second try for every few
// domains; each names its template and host by number here, so a run of
// millions of them holds each text once.
template <typename Text> class Interned {
public:
    // The number of `text`, given one if it has none. Numbers never change.
    std::uint32_t Id(const Text& text);
    const Text& operator[](std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::vector<Text> texts_;
    std::unordered_map<Text, std::uint32_t> ids_;
};

extern template class Interned<std::string>;
extern template class Interned<std::u16string>;

} // namespace quillet

#include "engine/interned_texts.h"

namespace quillet {

template <typename Text> std::uint32_t Interned<Text>::Id(const Text& text) {
    const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added)
        texts_.push_back(text);
    return it->second;
}

template class Interned<std::string>;
template class Interned<std::u16string>;

} // namespace quillet

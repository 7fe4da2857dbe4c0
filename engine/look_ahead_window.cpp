#include "engine/look_ahead_window.h"

#include <algorithm>

namespace quillet {

void LookAheadWindow::Size(std::size_t places) {
    window_ = std::max<std::size_t>(2, kPairs / std::max<std::size_t>(places, 1));
}

} // namespace quillet

#include "base/error.h"

namespace quillet {

std::string error_box_text(const std::string& message) {
    // UTF-8: a multi-byte character ends in a byte >= 0x80, which sorts after
    // '.' just as the character itself does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

} // namespace quillet

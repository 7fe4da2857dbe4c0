#include "lists/file_errors.h"

#include <cstring>

namespace quillet {

std::string error_box_text(const std::string& message) {
    // UTF-8: a multi-byte character ends in a byte >= 0x80, which sorts after
    // '.' just as the character itself does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

std::string system_error_text(int errnum) {
    std::string text = std::strerror(errnum);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

namespace {

std::string full_path(const std::filesystem::path& file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).string();
}

} // namespace

Error open_error(const std::filesystem::path& file, int errnum) {
    return Error("Cannot open file \"" + full_path(file) + "\". " + system_error_text(errnum));
}

Error create_error(const std::filesystem::path& file, int errnum) {
    return Error("Cannot create file \"" + full_path(file) + "\". " + system_error_text(errnum));
}

} // namespace quillet

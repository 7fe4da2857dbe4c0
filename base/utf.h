// Text crosses to UTF-8 only where GTK and WebKit take it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillet {

// A lone surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);

// Malformed input is repaired with U+FFFD first.
std::u16string from_utf8(std::string_view text);

// A file:// URI of an absolute path, escaped as URIs need (spaces, non-ASCII
// letters).
std::string file_uri(const std::filesystem::path& file);

} // namespace quillet

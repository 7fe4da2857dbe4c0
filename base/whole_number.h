// The pause field's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// A signed 32-bit whole number: optional leading spaces, an optional sign,
// then decimal digits, or hexadecimal digits behind "$", "x" or "0x" (either
// case of x), with nothing after the digits. Anything else, or a value out of
// range, throws "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::u16string& text);

// Plain decimal digits, at most `most_digits` of them, and nothing else: a
// count as an option or a name gives it. None for anything else.
std::optional<std::size_t> DecimalDigits(std::string_view text, std::size_t most_digits);

// The pause field's seconds as milliseconds for a wait: the seconds clamped to
// 0 .. 2147483, so that the product stays in range; 0 means no pause.
std::int32_t PauseMilliseconds(const std::u16string& text);

} // namespace quillet

// The pause field's number against a reading of its grammar by regular
// expression, with the value summed in 128 bits.
#include "base/whole_number.h"
#include "base/error.h"
#include "base/utf.h"
#include "fuzz_support.h"

#include <optional>
#include <regex>

namespace {

std::optional<std::int32_t> reference(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            return std::nullopt; // no digit, sign or prefix outside ASCII
        ascii.push_back(static_cast<char>(c));
    }
    static const std::regex grammar(" *([+-]?)(?:([0-9]+)|(?:\\$|[xX]|0[xX])([0-9a-fA-F]+))");
    std::smatch m;
    if (!std::regex_match(ascii, m, grammar))
        return std::nullopt;
    const bool hex = m[3].matched;
    const std::string digits = hex ? m[3].str() : m[2].str();
    __int128 value = 0;
    for (char d : digits) {
        value = value * (hex ? 16 : 10) + std::stoi(std::string(1, d), nullptr, 16);
        if (value > (__int128{1} << 40))
            return std::nullopt;
    }
    if (m[1].str() == "-")
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    FuzzedDataProvider in(data, size);
    const std::u16string text = fuzz::consume_text(in, 40);
    const auto expected = reference(text);
    try {
        const std::int32_t value = StrToInt(text);
        if (!expected || *expected != value)
            fuzz::mismatch("a value where the grammar has none, or another one");
        const std::int32_t pause = PauseMilliseconds(text);
        if (pause != std::clamp(value, 0, 2147483) * 1000)
            fuzz::mismatch("pause milliseconds");
    } catch (const Error& e) {
        if (expected)
            fuzz::mismatch("no value where the grammar has one");
        // what() is a C string: a NUL (which a GTK entry cannot hold) ends it.
        const std::string message = "'" + to_utf8(text) + "' is not a valid integer value";
        if (e.what() != message.substr(0, message.find('\0')))
            fuzz::mismatch("error text");
    }
    return 0;
}

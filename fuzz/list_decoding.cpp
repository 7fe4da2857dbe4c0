// List files from arbitrary bytes, read as the program reads good.txt and
// bad.txt, against a plain whole-file decoding: GLib for UTF-8, byte pairs
// for UTF-16, iconv one byte at a time for the 8-bit code page.
#include "base/error.h"
#include "fuzz_support.h"
#include "lists/string_list.h"

#include <glib.h>
#include <iconv.h>

#include <fstream>
#include <optional>

namespace {

using namespace quillet;

std::u16string utf16_units(std::string_view bytes, bool big_endian) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(static_cast<char16_t>(big_endian ? b0 << 8 | b1 : b1 << 8 | b0));
    }
    return text;
}

// Each byte on its own: in an 8-bit code page a byte is a character.
std::u16string cp1251_bytes(std::string_view bytes) {
    static iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    std::u16string text;
    for (char c : bytes) {
        char in[1] = {c};
        char out[4];
        char* in_p = in;
        char* out_p = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
            text.push_back(u'\uFFFD');
        else
            text += utf16_units(std::string_view(out, sizeof out - out_left), false);
    }
    return text;
}

// nullopt: the file must give the decoding error.
std::optional<std::vector<std::u16string>> reference(std::string_view bytes, bool cp1251,
                                                     bool& compare) {
    compare = true;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        std::string text(bytes.substr(3));
        // NUL is a character (it ends the list); GLib's check refuses it.
        std::string checked = text;
        for (char& c : checked)
            if (c == '\0')
                c = '\x01';
        if (!g_utf8_validate(checked.data(), static_cast<gssize>(checked.size()), nullptr))
            return std::nullopt;
        text = text.substr(0, text.find('\0'));
        glong written = 0;
        gunichar2* units = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr,
                                           &written, nullptr);
        std::u16string decoded(reinterpret_cast<char16_t*>(units),
                               static_cast<std::size_t>(written));
        g_free(units);
        return fuzz::reference_lines(decoded);
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        if (bytes.size() == 3)
            return std::nullopt; // a mark and a single byte
        return fuzz::reference_lines(utf16_units(bytes.substr(2), bytes[0] == '\xFE'));
    }
    if (cp1251)
        return fuzz::reference_lines(cp1251_bytes(bytes));
    // Unmarked UTF-8: how many U+FFFD a malformed sequence gives is the
    // decoder's choice, so only well-formed text is compared.
    compare = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    return fuzz::reference_lines(compare ? [&] {
        glong written = 0;
        gunichar2* units = g_utf8_to_utf16(bytes.data(), static_cast<glong>(bytes.size()), nullptr,
                                           &written, nullptr);
        std::u16string decoded(reinterpret_cast<char16_t*>(units), static_cast<std::size_t>(written));
        g_free(units);
        return decoded;
    }()
                                                 : std::u16string());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const CodePage utf8("UTF-8");
    static const CodePage cp1251("CP1251");
    const bool eight_bit = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto file = fuzz::scratch_folder() / "list.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    StringList list{u"before"};
    bool failed = false;
    try {
        list.LoadFromFile(file, eight_bit ? cp1251 : utf8);
    } catch (const Error&) {
        failed = true;
    }
    bool compare = true;
    const auto expected = reference(bytes, eight_bit, compare);
    if (failed != !expected)
        fuzz::mismatch(failed ? "decoding error on good text" : "no decoding error on bad text");
    if (failed && !(list == StringList{u"before"}))
        fuzz::mismatch("a failed load changed the list");
    if (!failed && compare && list.lines() != *expected)
        fuzz::mismatch("lines differ");
    return 0;
}

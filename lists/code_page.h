// 8-bit text: the locale's character set standing in for the system code
// page, both ways, through iconv.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// An iconv conversion descriptor, closed with its owner.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from);
    ~Iconv();
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Back to the initial shift state, for a fresh text.
    void reset() const;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

class CodePage {
public:
    // A character set iconv knows ("CP1251", "UTF-8", ...). Throws Error for
    // one it does not.
    explicit CodePage(std::string charset);

    // The character set of the current locale (call setlocale first). The
    // C/POSIX locale's plain ASCII becomes UTF-8.
    static CodePage from_locale();

    const std::string& name() const { return name_; }
    bool is_utf8() const { return utf8_; }

    // Never fails: a byte sequence the code page cannot read becomes U+FFFD.
    std::u16string decode(std::string_view bytes) const;

    // Starts a fresh text for decode_some.
    void reset_decoder() const { decoder_.reset(); }

    // Decodes from the front of `bytes` into `out` and returns how many bytes
    // it took. Without `at_end`, a sequence cut off by the end of `bytes` is
    // left for the next call; with it, it becomes U+FFFD.
    std::size_t decode_some(std::string_view bytes, bool at_end, std::u16string& out) const;

    // A character the code page lacks becomes a near equivalent where iconv
    // knows one, else '?'.
    std::string encode(std::u16string_view text) const;

private:
    void encode_run(std::u16string_view run, std::string& out) const;

    std::string name_;
    bool utf8_;
    Iconv decoder_;
    Iconv encoder_;
};

// Strict UTF-8 to UTF-16, as list files marked UTF-8 are read: malformed
// input throws the decoding error. Same contract as CodePage::decode_some.
std::size_t decode_utf8_strict(std::string_view bytes, bool at_end, std::u16string& out);

// The decoding error of the list files.
[[noreturn]] void throw_decoding_error();

} // namespace quillet

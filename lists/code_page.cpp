#include "lists/code_page.h"

#include "base/error.h"

#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace quillet {

namespace {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
const char* const kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool names_utf8(std::string charset) {
    std::transform(charset.begin(), charset.end(), charset.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return charset == "UTF-8" || charset == "UTF8";
}

enum class OnBadInput { Replace, Throw };

// The common iconv loop into UTF-16 code units.
std::size_t to_utf16(const Iconv& cd, std::string_view bytes, bool at_end, std::u16string& out,
                     OnBadInput on_bad) {
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        const std::size_t old_size = out.size();
        out.resize(old_size + in_left + 8);
        char* dst = reinterpret_cast<char*>(out.data() + old_size);
        std::size_t dst_left = (out.size() - old_size) * sizeof(char16_t);
        const std::size_t rc = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
        const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
        out.resize(out.size() - dst_left / sizeof(char16_t));
        if (err == 0 || err == E2BIG)
            continue;
        if (err == EINVAL && !at_end)
            break; // a sequence cut off by the end of this block
        if (on_bad == OnBadInput::Throw)
            throw_decoding_error();
        out.push_back(u'\uFFFD');
        const std::size_t skip = err == EINVAL ? in_left : 1;
        in += skip;
        in_left -= skip;
        cd.reset();
    }
    return bytes.size() - in_left;
}

} // namespace

Iconv::Iconv(const std::string& to, const std::string& from)
    : cd_(iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
        throw Error("Unsupported character set conversion from " + from + " to " + to);
}

Iconv::~Iconv() {
    iconv_close(cd_);
}

void Iconv::reset() const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

CodePage::CodePage(std::string charset)
    : name_(std::move(charset)), utf8_(names_utf8(name_)), decoder_(kNativeUtf16, name_),
      encoder_(name_ + "//TRANSLIT", kNativeUtf16) {}

CodePage CodePage::from_locale() {
    std::string charset = nl_langinfo(CODESET);
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" ||
        charset == "US-ASCII")
        charset = "UTF-8";
    return CodePage(charset);
}

std::u16string CodePage::decode(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    decoder_.reset();
    decode_some(bytes, true, out);
    return out;
}

std::size_t CodePage::decode_some(std::string_view bytes, bool at_end, std::u16string& out) const {
    return to_utf16(decoder_, bytes, at_end, out, OnBadInput::Replace);
}

namespace {

// UTF-8 is written here directly: one iconv call for every stretch of
// non-ASCII text costs more than the conversion itself. A lone surrogate
// becomes the default character, as it does through iconv.
std::string encode_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            std::size_t ascii = i + 1;
            while (ascii < text.size() && text[ascii] < 0x80)
                ++ascii;
            out.append(text.begin() + static_cast<std::ptrdiff_t>(i),
                       text.begin() + static_cast<std::ptrdiff_t>(ascii));
            i = ascii - 1;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                                text[i + 1] <= 0xDFFF;
            if (!paired) {
                out.push_back('?');
                continue;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

} // namespace

std::string CodePage::encode(std::u16string_view text) const {
    if (utf8_)
        return encode_utf8(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Plain ASCII is the same in every code page a locale can have: long
    // stretches of it are copied, the rest goes through iconv.
    constexpr std::size_t kLongAscii = 64;
    std::size_t done = 0;
    std::size_t run_start = 0;
    while (done < text.size()) {
        std::size_t ascii = done;
        while (ascii < text.size() && text[ascii] < 0x80)
            ++ascii;
        if (ascii - done >= kLongAscii || ascii == text.size()) {
            if (done > run_start)
                encode_run(text.substr(run_start, done - run_start), out);
            out.append(text.begin() + static_cast<std::ptrdiff_t>(done),
                       text.begin() + static_cast<std::ptrdiff_t>(ascii));
            run_start = ascii;
        }
        done = ascii;
        while (done < text.size() && text[done] >= 0x80)
            ++done;
    }
    if (done > run_start)
        encode_run(text.substr(run_start, done - run_start), out);
    return out;
}

void CodePage::encode_run(std::u16string_view run, std::string& out) const {
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(run.data()));
    std::size_t in_left = run.size() * sizeof(char16_t);
    while (in_left > 0) {
        const std::size_t old_size = out.size();
        out.resize(old_size + in_left * 2 + 16);
        char* dst = out.data() + old_size;
        std::size_t dst_left = out.size() - old_size;
        const std::size_t rc = iconv(encoder_.get(), &in, &in_left, &dst, &dst_left);
        const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
        out.resize(out.size() - dst_left);
        if (err == 0 || err == E2BIG)
            continue;
        // Neither the character nor a near equivalent exists in the code
        // page, or the text holds a lone surrogate: the default character.
        out.push_back('?');
        const std::size_t skip = std::min<std::size_t>(in_left, sizeof(char16_t));
        in += skip;
        in_left -= skip;
        encoder_.reset();
    }
    // Back to the initial shift state, where ASCII follows as itself.
    char tail[16];
    char* dst = tail;
    std::size_t dst_left = sizeof tail;
    iconv(encoder_.get(), nullptr, nullptr, &dst, &dst_left);
    out.append(tail, sizeof tail - dst_left);
}

void throw_decoding_error() {
    throw Error("No mapping for the Unicode character exists in the target multi-byte code page");
}

namespace {

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// starts none; and the range its second byte must fall in, which rules out
// overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
    int length;
    unsigned char low, high;
};

Lead lead_of(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

std::size_t decode_utf8_strict(std::string_view bytes, bool at_end, std::u16string& out) {
    // Decoded here rather than through iconv: list files are mostly ASCII
    // with a few letters in every line, and a call for each stretch of them
    // costs more than the decoding.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    while (at < size) {
        const unsigned char byte = in[at];
        if (byte < 0x80) {
            std::size_t ascii = at + 1;
            while (ascii < size && in[ascii] < 0x80)
                ++ascii;
            out.append(in + at, in + ascii);
            at = ascii;
            continue;
        }
        const Lead lead = lead_of(byte);
        if (lead.length == 0)
            throw_decoding_error();
        char32_t c = byte & (0xFF >> (lead.length + 1));
        for (int k = 1; k < lead.length; ++k) {
            if (at + static_cast<std::size_t>(k) == size) {
                if (at_end)
                    throw_decoding_error();
                return at; // cut off at the end of the block
            }
            const unsigned char next = in[at + static_cast<std::size_t>(k)];
            const unsigned char low = k == 1 ? lead.low : 0x80;
            const unsigned char high = k == 1 ? lead.high : 0xBF;
            if (next < low || next > high)
                throw_decoding_error();
            c = (c << 6) | (next & 0x3F);
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        at += static_cast<std::size_t>(lead.length);
    }
    return at;
}

} // namespace quillet

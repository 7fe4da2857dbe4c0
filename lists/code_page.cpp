#include "lists/code_page.h"

#include "lists/error.h"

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

std::string CodePage::encode(std::u16string_view text) const {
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

std::size_t decode_utf8_strict(std::string_view bytes, bool at_end, std::u16string& out) {
    static thread_local const Iconv utf8(kNativeUtf16, "UTF-8");
    // Plain ASCII needs no conversion; most list files are nearly all of it.
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t ascii = done;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
        out.append(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                   bytes.begin() + static_cast<std::ptrdiff_t>(ascii));
        done = ascii;
        if (done == bytes.size())
            break;
        std::size_t other = done;
        while (other < bytes.size() && static_cast<unsigned char>(bytes[other]) >= 0x80)
            ++other;
        const bool run_at_end = at_end || other < bytes.size();
        const std::size_t taken =
            to_utf16(utf8, bytes.substr(done, other - done), run_at_end, out, OnBadInput::Throw);
        done += taken;
        if (done < other)
            break; // cut off at the end of the block
    }
    return done;
}

} // namespace quillet

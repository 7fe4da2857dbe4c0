#include "base/error.h"
#include "base/utf.h"
#include "lists/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <optional>
#include <vector>

namespace quillet {
namespace {

TEST(CodePage, EncodesEachCharacterOrItsNearestOrQuestionMark) {
    const CodePage cp1251("CP1251");
    EXPECT_EQ(cp1251.encode(u"site.ru \u0436\u0401"), "site.ru \xE6\xA8");
    // No ligatures in CP1251: iconv writes the letters.
    EXPECT_EQ(cp1251.encode(u"\uFB01"), "fi");
    // Nothing near a CJK character or an emoji: the default character, one
    // for each character (a surrogate pair is one character).
    EXPECT_EQ(cp1251.encode(u"a\u4E2Db\U0001F600c"), "a?b?c");
    // A lone surrogate is no character at all.
    EXPECT_EQ(cp1251.encode(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
}

TEST(CodePage, Utf8RoundTripsAndIsRecognised) {
    const CodePage utf8("utf8");
    EXPECT_TRUE(utf8.is_utf8());
    EXPECT_FALSE(CodePage("CP1251").is_utf8());
    const std::u16string text = u"\u0436 \U0001F600 site.ru";
    EXPECT_EQ(utf8.decode(utf8.encode(text)), text);
}

// UTF-8 is written without iconv; the bytes are the ones iconv writes.
TEST(CodePage, Utf8EncodingWritesEveryCharacterAndTheDefaultForALoneSurrogate) {
    const CodePage utf8("UTF-8");
    const char16_t high = 0xD83D, low = 0xDE00;
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"site.ru", "site.ru"},
        {u"\u00E9\u0436\u07FF", "\xC3\xA9\xD0\xB6\xDF\xBF"},
        {u"\u0800\u20AC\uFFFF", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {std::u16string(u"a") + high + u"b", "a?b"},
        {std::u16string(u"a") + low + high + low, "a?\xF0\x9F\x98\x80"},
        {std::u16string(u"a") + high + high + low, "a?\xF0\x9F\x98\x80"},
        {std::u16string(u"\u0436") + high, "\xD0\xB6?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8.encode(c.text), c.bytes) << to_utf8(c.text);
}

TEST(CodePage, UnknownCharsetIsAnError) {
    EXPECT_THROW(CodePage("NO-SUCH-CHARSET"), Error);
}

TEST(CodePage, DecodeSomeKeepsACutSequenceForTheNextBlock) {
    const CodePage utf8("UTF-8");
    std::u16string out;
    EXPECT_EQ(utf8.decode_some("a\xD0", false, out), 1u);
    EXPECT_EQ(out, u"a");
    EXPECT_EQ(utf8.decode_some("\xD0", true, out), 1u);
    EXPECT_EQ(out, u"a\uFFFD");
}

// glibc's own decoder, the yardstick: the UTF-16 it makes of `bytes`, or
// nothing where it finds them malformed or cut short.
std::optional<std::u16string> IconvUtf8(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::vector<char> buffer(bytes.size() * 2 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        return std::nullopt;
    std::u16string text((buffer.size() - out_left) / 2, u'\0');
    std::memcpy(text.data(), buffer.data(), text.size() * 2);
    return text;
}

// The strict decoder takes and refuses exactly what iconv does: every lead
// byte, followed by up to three bytes from the edges of every range, with
// ASCII around them.
TEST(CodePage, StrictUtf8DecodingAgreesWithIconvOnEverySequence) {
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                   0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    int checked = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int length = 1; length <= 4; ++length) {
            std::vector<std::size_t> pick(static_cast<std::size_t>(length - 1), 0);
            for (bool more = true; more;) {
                std::string bytes = "a";
                bytes += static_cast<char>(lead);
                for (const std::size_t k : pick)
                    bytes += static_cast<char>(edges[k]);
                bytes += "z";
                const auto expected = IconvUtf8(bytes);
                std::u16string out;
                std::optional<std::u16string> ours;
                try {
                    decode_utf8_strict(bytes, true, out);
                    ours = out;
                } catch (const Error&) {
                }
                ASSERT_EQ(ours, expected) << "bytes " << std::hex << lead;
                ++checked;
                more = false;
                for (auto& k : pick)
                    if (++k < std::size(edges)) {
                        more = true;
                        break;
                    } else {
                        k = 0;
                    }
            }
        }
    EXPECT_GT(checked, 100'000);
}

TEST(CodePage, StrictUtf8DecodingStopsBeforeACutSequenceUntilTheLastBlock) {
    std::u16string out;
    EXPECT_EQ(decode_utf8_strict("ab\xF0\x9F\x98", false, out), 2u);
    EXPECT_EQ(out, u"ab");
    EXPECT_EQ(decode_utf8_strict("\xF0\x9F\x98\x80", true, out), 4u);
    EXPECT_EQ(out, u"ab\U0001F600");
    EXPECT_THROW(decode_utf8_strict("a\xD0", true, out), Error);
}

TEST(Utf, BoundaryConversionsRepairWhatTheyCannotCarry) {
    EXPECT_EQ(to_utf8(u"\u0436\U0001F600"), "\xD0\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf8(std::u16string(1, char16_t(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(from_utf8("\xD0\xB6\xFF"), u"\u0436\uFFFD");
    EXPECT_EQ(from_utf8(""), u"");
}

} // namespace
} // namespace quillet

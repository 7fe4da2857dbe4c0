#include "lists/code_page.h"
#include "lists/error.h"
#include "lists/utf.h"

#include <gtest/gtest.h>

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

TEST(Utf, BoundaryConversionsRepairWhatTheyCannotCarry) {
    EXPECT_EQ(to_utf8(u"\u0436\U0001F600"), "\xD0\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf8(std::u16string(1, char16_t(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(from_utf8("\xD0\xB6\xFF"), u"\u0436\uFFFD");
    EXPECT_EQ(from_utf8(""), u"");
}

} // namespace
} // namespace quillet

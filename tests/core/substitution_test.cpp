#include "lists/substitution.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

struct ReplaceCase {
    const char* name;
    std::u16string text, pattern, replacement;
    std::u16string exact;       // ReplaceAll
    std::u16string ignore_case; // ReplaceAllIgnoreCase
};

const ReplaceCase kReplaceCases[] = {
    {"Twice", u"https://a/?u=site.ru&r=site.ru", u"site.ru", u"ex.com",
     u"https://a/?u=ex.com&r=ex.com", u"https://a/?u=ex.com&r=ex.com"},
    {"Capitals", u"a/Site.ru/SITE.RU/site.ru", u"site.ru", u"d", u"a/Site.ru/SITE.RU/d",
     u"a/d/d/d"},
    {"ReplacementHoldsThePattern", u"x site.ru y", u"site.ru", u"mysite.ru", u"x mysite.ru y",
     u"x mysite.ru y"},
    {"ReplacementKeepsItsCase", u"SITE.RU", u"site.ru", u"Ex.Com", u"SITE.RU", u"Ex.Com"},
    {"EmptyReplacementRemoves", u"a/site.ru/b/site.ru", u"site.ru", u"", u"a//b/", u"a//b/"},
    {"EmptyPattern", u"abc", u"", u"x", u"abc", u"abc"},
    {"EmptyText", u"", u"site.ru", u"x", u"", u""},
    {"NoOverlap", u"aaaa", u"aa", u"b", u"bb", u"bb"},
    {"OverlapLeftmostFirst", u"aaa", u"aa", u"b", u"ba", u"ba"},
    {"CyrillicCase", u"\u0436\u0416 \u0441\u0430\u0439\u0442", u"\u0416", u"x",
     u"\u0436x \u0441\u0430\u0439\u0442", u"xx \u0441\u0430\u0439\u0442"},
    // Outside the BMP: the surrogate halves have no case and stay as they
    // are, and they still match themselves.
    {"SupplementaryKept", u"\U0001F600site.ru\U0001F600", u"SITE.RU", u"d",
     u"\U0001F600site.ru\U0001F600", u"\U0001F600d\U0001F600"},
    {"SupplementaryPattern", u"a\U0001F600b", u"\U0001F600", u"-", u"a-b", u"a-b"},
};

TEST(ReplaceAll, Table) {
    for (const auto& c : kReplaceCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.exact);
        EXPECT_EQ(ReplaceAllIgnoreCase(c.text, c.pattern, c.replacement), c.ignore_case);
    }
}

TEST(UpperCaseUnits, OneUnitForOne) {
    // ß has a two-letter upper case; one for one it stays as it is.
    EXPECT_EQ(UpperCaseUnits(u"a\u00DF\u0436\u00FF"), u"A\u00DF\u0416\u0178");
    EXPECT_EQ(UpperCaseUnits(u"\U0001F600").size(), 2u);
}

TEST(Substitutions, BrowserKeepsCaseLinkListIgnoresIt) {
    const std::u16string tmpl = u"https://s/?a=site.ru&b=Site.Ru";
    EXPECT_EQ(BrowserSubstitution(tmpl, u"ex.com"), u"https://s/?a=ex.com&b=Site.Ru");
    EXPECT_EQ(LinkListSubstitution(tmpl, u"ex.com"), u"https://s/?a=ex.com&b=ex.com");
    EXPECT_EQ(BrowserSubstitution(u"https://fixed/", u"ex.com"), u"https://fixed/");
    EXPECT_EQ(BrowserSubstitution(u"https://s/site.ru", u""), u"https://s/");
}

TEST(TrimAddress, OnlyControlsAndSpaceAtTheEnds) {
    EXPECT_EQ(TrimAddress(u"  https://a b/\t"), u"https://a b/");
    EXPECT_EQ(TrimAddress(std::u16string(u"\0\x1F x\x20", 5)), u"x");
    EXPECT_EQ(TrimAddress(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");
    EXPECT_EQ(TrimAddress(u" \r\n\t "), u"");
    EXPECT_EQ(TrimAddress(u""), u"");
}

} // namespace
} // namespace quillet

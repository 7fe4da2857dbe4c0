// Interned texts: each kept once, named by a number that does not change.
#include "engine/interned_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(Interned, ATextSeenAgainHasItsFirstNumber) {
    Interned<std::u16string> texts;
    const std::uint32_t a = texts.Id(u"https://a.example/site.ru");
    const std::uint32_t b = texts.Id(u"https://b.example/site.ru");
    EXPECT_NE(a, b);
    EXPECT_EQ(texts.Id(u"https://a.example/site.ru"), a);
    EXPECT_NE(texts.Id(u"https://A.example/site.ru"), a); // texts, not addresses
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[b], u"https://b.example/site.ru");
}

// Many texts later, the first numbers still name their texts: nothing that
// holds a number has to be told when the store grows.
TEST(Interned, NumbersStayValidAsTheStoreGrows) {
    Interned<std::string> hosts;
    const std::uint32_t empty = hosts.Id("");
    const std::uint32_t first = hosts.Id("h0.example");
    for (int i = 1; i < 5000; ++i)
        hosts.Id("h" + std::to_string(i) + ".example");
    EXPECT_EQ(hosts.size(), 5001u);
    EXPECT_EQ(hosts[empty], "");
    EXPECT_EQ(hosts[first], "h0.example");
    EXPECT_EQ(hosts.Id("h0.example"), first);
    EXPECT_EQ(hosts[hosts.Id("h4999.example")], "h4999.example");
}

} // namespace
} // namespace quillet

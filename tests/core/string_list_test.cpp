#include "base/error.h"
#include "lists/raw_lines.h"
#include "lists/string_list.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::TempDir;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
};

// Cases whose result does not depend on the code page: marked files and
// plain ASCII.
const DecodeCase kCommonCases[] = {
    {"EmptyFile", "", {}},
    {"Utf8MarkOnly", "\xEF\xBB\xBF", {}},
    {"Utf16LeMarkOnly", "\xFF\xFE", {}},
    {"Utf16BeMarkOnly", "\xFE\xFF", {}},
    {"LastLineWithoutEnd", "a\r\nb", {u"a", u"b"}},
    {"CrLf", "a\r\nb\r\n", {u"a", u"b"}},
    {"LfAlone", "a\nb\n", {u"a", u"b"}},
    {"CrAlone", "a\rb\r", {u"a", u"b"}},
    {"CrCrLfEndsTwoLines", "a\r\r\nb", {u"a", u"", u"b"}},
    {"LfCrEndsTwoLines", "a\n\rb", {u"a", u"", u"b"}},
    {"TrailingDoubleLineEndGivesOneEmpty", "a\r\n\r\n", {u"a", u""}},
    {"EmptyLinesInside", "\r\na\r\n\r\nb", {u"", u"a", u"", u"b"}},
    {"NulEndsTheText", std::string("a\r\nb\0c\r\nd", 9), {u"a", u"b"}},
    {"NothingTrimmed", " a \t\r\n", {u" a \t"}},
    {"Utf8Marked",
     "\xEF\xBB\xBFhttps://\xD0\xB6.ru/site.ru\r\n\xF0\x9F\x98\x80",
     {u"https://\u0436.ru/site.ru", u"\U0001F600"}},
    {"Utf16Le",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0\x36\x04",
                 10),
     {u"a", u"\u0436"}},
    {"Utf16Be", std::string("\xFE\xFF\0a\0\n\x04\x36", 8), {u"a", u"\u0436"}},
    {"Utf16OddLastByteIgnored",
     std::string("\xFF\xFE"
                 "a\0b",
                 5),
     {u"a"}},
    {"Utf16NulEndsTheText",
     std::string("\xFF\xFE"
                 "a\0\0\0b\0",
                 8),
     {u"a"}},
    // Without a mark, UTF-16 is read as 8-bit text, and its first NUL byte
    // ends it.
    {"Utf16WithoutMarkIsEightBit", std::string("a\0b\0", 4), {u"a"}},
};

// Cases that read differently in an 8-bit code page and in UTF-8.
struct CodePageCase {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> in_cp1251;
    std::vector<std::u16string> in_utf8;
};

const CodePageCase kCodePageCases[] = {
    {"Cyrillic8Bit", "\xE6\xE6\r\n", {u"\u0436\u0436"}, {u"\uFFFD\uFFFD"}},
    {"Utf8WithoutMarkIsCodePageText", "\xD0\xB6", {u"\u0420\u00B6"}, {u"\u0436"}},
    {"UndefinedByte",
     "\x98"
     "a",
     {u"\uFFFD"
      "a"},
     {u"\uFFFD"
      "a"}},
};

class LoadFromFileTest : public ::testing::TestWithParam<const char*> {
protected:
    CodePage code_page{GetParam()};
    TempDir dir;
};

TEST_P(LoadFromFileTest, CommonCases) {
    for (const auto& c : kCommonCases) {
        SCOPED_TRACE(c.name);
        StringList list{u"old"};
        list.LoadFromFile(dir.write("list.txt", c.bytes), code_page);
        EXPECT_THAT(list.lines(), ElementsAreArray(c.lines));
    }
}

// The bytes of each line, as good-working.txt copies them: line i of the
// bytes reads as line i of the list, and nothing is lost or added.
TEST_P(LoadFromFileTest, RawLinesAreTheListsLines) {
    std::vector<std::string> all;
    for (const auto& c : kCommonCases)
        all.push_back(c.bytes);
    for (const auto& c : kCodePageCases)
        all.push_back(c.bytes);
    for (const std::string& bytes : all) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        StringList whole;
        whole.LoadFromBytes(bytes, code_page);
        const RawLines raw = SplitRawLines(bytes);
        ASSERT_EQ(raw.lines.size(), whole.Count());
        std::string joined = raw.mark;
        for (std::size_t i = 0; i < raw.lines.size(); ++i) {
            StringList one;
            one.LoadFromBytes(raw.mark + raw.lines[i], code_page);
            EXPECT_THAT(one.lines(), ElementsAre(whole[i]));
            joined += raw.lines[i];
        }
        EXPECT_EQ(joined + raw.rest, bytes);
    }
}

TEST_P(LoadFromFileTest, CodePageCases) {
    for (const auto& c : kCodePageCases) {
        SCOPED_TRACE(c.name);
        StringList list;
        list.LoadFromFile(dir.write("list.txt", c.bytes), code_page);
        EXPECT_THAT(list.lines(), ElementsAreArray(code_page.is_utf8() ? c.in_utf8 : c.in_cp1251));
    }
}

TEST_P(LoadFromFileTest, DecodingErrorsLeaveTheListUnchanged) {
    const std::string bad[] = {
        "\xEF\xBB\xBF"
        "ok\r\n\xC3(", // malformed sequence
        "\xEF\xBB\xBF"
        "ok\xE2\x82",               // cut off at the end
        "\xEF\xBB\xBF\xED\xA0\x80", // an encoded surrogate
        "\xEF\xBB\xBF\xC0\xAF",     // overlong
        std::string("\xEF\xBB\xBF"
                    "a\0\xFF",
                    6), // malformed after a NUL
        "\xFF\xFE"
        "a", // UTF-16 mark and a single byte
        "\xFE\xFF"
        "a",
    };
    for (const auto& bytes : bad) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        StringList list{u"kept", u""};
        try {
            list.LoadFromFile(dir.write("bad.txt", bytes), code_page);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "No mapping for the Unicode character exists in the target "
                                   "multi-byte code page");
        }
        EXPECT_THAT(list.lines(), ElementsAre(u"kept", u""));
    }
}

TEST_P(LoadFromFileTest, LongFileAcrossReadBlocks) {
    // Lines and multi-byte characters cut by the reader's block boundaries
    // come out whole, and a CR LF cut in two stays one line end.
    std::string bytes = "\xEF\xBB\xBF";
    std::vector<std::u16string> expected;
    for (int i = 0; i < 40000; ++i) {
        bytes += "https://\xD0\xB6" + std::to_string(i) + ".site.ru";
        bytes += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
        std::u16string line = u"https://\u0436";
        for (char ch : std::to_string(i))
            line += static_cast<char16_t>(ch);
        expected.push_back(line + u".site.ru");
    }
    StringList list;
    list.LoadFromFile(dir.write("long.txt", bytes), code_page);
    EXPECT_EQ(list.lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(CodePages, LoadFromFileTest, ::testing::Values("UTF-8", "CP1251"),
                         [](const auto& param_info) {
                             return std::string(param_info.param) == "UTF-8" ? "Utf8" : "Cp1251";
                         });

TEST(LoadFromFile, MissingFileGivesOpenErrorWithFullPath) {
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    StringList list{u"kept"};
    try {
        list.LoadFromFile("good.txt", CodePage("UTF-8"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" +
                                             (dir.path() / "good.txt").string() +
                                             "\". No such file or directory");
    }
    std::filesystem::current_path(cwd);
    EXPECT_THAT(list.lines(), ElementsAre(u"kept"));
}

TEST(LoadFromFile, UnreadableFileGivesOpenError) {
    TempDir dir;
    StringList list{u"kept"};
    // A folder opens but cannot be read.
    EXPECT_THROW(list.LoadFromFile(dir.path(), CodePage("UTF-8")), Error);
    EXPECT_THAT(list.lines(), ElementsAre(u"kept"));
}

TEST(LoadFromFile, ANonRegularFileFailsAtOnce) {
    TempDir dir;
    const auto fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socket_file = dir / "socket.txt";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::filesystem::path file;
        const char* description;
    } cases[] = {
        {fifo, "Invalid argument"},                 // would block until a writer came
        {socket_file, "No such device or address"}, // refused by the system itself
        {"/dev/zero", "Invalid argument"},          // would never end
        {dir.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        StringList list{u"kept"};
        try {
            list.LoadFromFile(c.file, CodePage("UTF-8"));
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot open file \"" + c.file.string() + "\". " + c.description);
        }
        EXPECT_THAT(list.lines(), ElementsAre(u"kept"));
    }
    ::close(sock);
}

TEST(LoadFromFile, AFileNameInAnotherCharacterSetIsShownAsText) {
    TempDir dir;
    // "Ж" in CP1251 is not UTF-8: the message must still be text.
    StringList list;
    try {
        list.LoadFromFile(dir / "\xC6.txt", CodePage("UTF-8"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(g_utf8_validate(message.c_str(), -1, nullptr)) << message;
        EXPECT_EQ(message.rfind("Cannot open file \"" + dir.path().string() + "/", 0), 0u);
        EXPECT_NE(message.find(".txt\". No such file or directory"), std::string::npos);
    }
}

TEST(StringList, SetTextUsesTheSameLineRules) {
    StringList list;
    list.SetText(u"a\r\r\nb\n\n");
    EXPECT_THAT(list.lines(), ElementsAre(u"a", u"", u"b", u""));
    list.SetText(u"");
    EXPECT_THAT(list.lines(), IsEmpty());
}

} // namespace
} // namespace quillet

#include "lists/link_lists.h"
#include "lists/substitution.h"
#include "support/run_fixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <set>

namespace quillet {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_bytes;

const std::string kMark = "\xEF\xBB\xBF";

struct GoldenCase {
    const char* name;
    std::string good, bad;
    std::u16string domain;
    std::string file_domain; // the domain as it stands in the file names
    std::string bb, anchors, plain;
};

const GoldenCase kGolden[] = {
    {"StartStateWithMarksAndLineEnds", kMark + "https://a/?q=site.ru\r\nhttps://b/\r",
     std::string("\xFF\xFEh\0:\0/\0s\0i\0t\0e\0.\0r\0u\0\n\0", 24), u"site.ru", "site.ru",
     kMark + "[url=https://a/?q=site.ru]https://a/?q=site.ru[/url],\r\n[url=https://b/]https://b/[/"
             "url],\r\n"
             "[url=h:/site.ru]h:/site.ru[/url],\r\n",
     kMark + "<a href=\"https://a/?q=site.ru\">https://a/?q=site.ru</a>,\r\n"
             "<a href=\"https://b/\">https://b/</a>,\r\n<a href=\"h:/site.ru\">h:/site.ru</a>,\r\n",
     kMark + "https://a/?q=site.ru\r\nhttps://b/\r\nh:/site.ru\r\n"},
    {"CapitalsAndTwice", "https://x/Site.Ru?r=SITE.RU&s=site.ru\n", "", u"ex.com", "ex.com",
     kMark +
         "[url=https://x/ex.com?r=ex.com&s=ex.com]https://x/ex.com?r=ex.com&s=ex.com[/url],\r\n",
     kMark +
         "<a "
         "href=\"https://x/ex.com?r=ex.com&s=ex.com\">https://x/ex.com?r=ex.com&s=ex.com</a>,\r\n",
     kMark + "https://x/ex.com?r=ex.com&s=ex.com\r\n"},
    {"EmptyTemplate", "a\r\n\r\nb", "", u"d", "d",
     kMark + "[url=a]a[/url],\r\n[url=][/url],\r\n[url=b]b[/url],\r\n",
     kMark + "<a href=\"a\">a</a>,\r\n<a href=\"\"></a>,\r\n<a href=\"b\">b</a>,\r\n",
     kMark + "a\r\n\r\nb\r\n"},
    {"DeleteInsideTheUrlComesOutWhole", "https://del/DELETE?d=site.ru", "", u"undelete.me",
     "undelete.me",
     kMark + "[url=https://del/DELETE?d=undelete.me]https://del/DELETE?d=undelete.me[/url],\r\n",
     kMark +
         "<a href=\"https://del/DELETE?d=undelete.me\">https://del/DELETE?d=undelete.me</a>,\r\n",
     kMark + "https://del/DELETE?d=undelete.me\r\n"},
    {"CyrillicUtf8", kMark + "https://\xD0\xBF/?q=site.ru", "",
     u"\u0441\u0430\u0439\u0442.\u0440\u0444", "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84",
     kMark + "[url=https://\xD0\xBF/?q=\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84]https://"
             "\xD0\xBF/?q="
             "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84[/url],\r\n",
     kMark + "<a "
             "href=\"https://\xD0\xBF/"
             "?q=\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84\">https://\xD0\xBF/?q="
             "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84</a>,\r\n",
     kMark + "https://\xD0\xBF/?q=\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84\r\n"},
    {"BlanksAroundTheDomainStay", "u/site.ru", "", u" ex.com ", " ex.com ",
     kMark + "[url=u/ ex.com ]u/ ex.com [/url],\r\n",
     kMark + "<a href=\"u/ ex.com \">u/ ex.com </a>,\r\n", kMark + "u/ ex.com \r\n"},
    {"EmptyDomain", "u/site.ru/x", "", u"", "", kMark + "[url=u//x]u//x[/url],\r\n",
     kMark + "<a href=\"u//x\">u//x</a>,\r\n", kMark + "u//x\r\n"},
    {"GoodThenBadAndATemplateInBoth", "https://g/\r\nhttps://both/\r\n", "https://both/\r\n", u"d",
     "d",
     kMark + "[url=https://g/]https://g/[/url],\r\n[url=https://both/]https://both/[/url],\r\n"
             "[url=https://both/]https://both/[/url],\r\n",
     kMark + "<a href=\"https://g/\">https://g/</a>,\r\n<a "
             "href=\"https://both/\">https://both/</a>,\r\n"
             "<a href=\"https://both/\">https://both/</a>,\r\n",
     kMark + "https://g/\r\nhttps://both/\r\nhttps://both/\r\n"},
    {"BothListsEmpty", "", "", u"site.ru", "site.ru", kMark, kMark, kMark},
};

class SaveCommand : public testing::RunFixture {};

TEST_F(SaveCommand, GoldenFiles) {
    for (const auto& c : kGolden) {
        SCOPED_TRACE(c.name);
        write_list("good.txt", c.good);
        write_list("bad.txt", c.bad);
        view.Edit1 = c.domain;
        desktop.events.clear();
        act([&] { control.Save(); });
        EXPECT_THAT(loop.error_boxes, IsEmpty());
        EXPECT_EQ(read_bytes(result("BB-" + c.file_domain + ".txt")), c.bb);
        EXPECT_EQ(read_bytes(result("url-" + c.file_domain + ".txt")), c.anchors);
        EXPECT_EQ(read_bytes(result("original-" + c.file_domain + ".txt")), c.plain);
        EXPECT_THAT(desktop.events,
                    ElementsAre("open file://" + (program_dir() / "result").string()));
    }
    // Nothing but the lists: no temporary files left over.
    std::set<std::string> domains;
    for (const auto& c : kGolden)
        domains.insert(c.file_domain);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(program_dir() / "result"))
        ++files;
    EXPECT_EQ(files, 3 * domains.size());
}

TEST_F(SaveCommand, WrittenFilesGetTheUsualPermissions) {
    write_list("good.txt", "a");
    write_list("bad.txt", "");
    const mode_t old = ::umask(022);
    act([&] { control.Save(); });
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(result("BB-site.ru.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SaveCommand, ASecondSaveReplacesTheFirst) {
    write_list("good.txt", "one\r\ntwo\r\nthree\r\n");
    write_list("bad.txt", "");
    act([&] { control.Save(); });
    write_list("good.txt", "four\r\n");
    act([&] { control.Save(); });
    EXPECT_EQ(read_bytes(result("original-site.ru.txt")), kMark + "four\r\n");
}

TEST_F(SaveCommand, NoSwitchCheckedWritesNothingAndStillOpensTheFolder) {
    write_list("good.txt", "a");
    write_list("bad.txt", "b");
    view.switches = {false, false, false};
    act([&] { control.Save(); });
    EXPECT_TRUE(std::filesystem::is_empty(program_dir() / "result"));
    EXPECT_EQ(desktop.events.size(), 1u);
}

TEST_F(SaveCommand, MissingListFileWritesNothing) {
    write_list("good.txt", "a");
    act([&] { control.Save(); });
    EXPECT_THAT(loop.error_boxes, ElementsAre("Cannot open file \"" + (dir / "bad.txt").string() +
                                              "\". No such file or directory."));
    EXPECT_TRUE(std::filesystem::is_empty(program_dir() / "result"));
    EXPECT_THAT(desktop.events, IsEmpty());
}

TEST_F(SaveCommand, MissingResultFolderFailsAtTheFirstListUntilItExists) {
    write_list("good.txt", "a");
    write_list("bad.txt", "b");
    std::filesystem::remove(program_dir() / "result");
    act([&] { control.Save(); });
    EXPECT_THAT(loop.error_boxes,
                ElementsAre("Cannot create file \"" + result("BB-site.ru.txt").string() +
                            "\". No such file or directory."));
    EXPECT_FALSE(std::filesystem::exists(program_dir() / "result"));
    EXPECT_THAT(desktop.events, IsEmpty());

    std::filesystem::create_directory(program_dir() / "result");
    act([&] { control.Save(); });
    EXPECT_EQ(read_bytes(result("original-site.ru.txt")), kMark + "a\r\nb\r\n");
}

TEST_F(SaveCommand, ADomainWithASlashWritesNothingOutsideTheResultFolder) {
    write_list("good.txt", "a");
    write_list("bad.txt", "");
    std::filesystem::create_directory(program_dir() / "result" / "BB-x");
    view.Edit1 = u"x/../../escaped";
    act([&] { control.Save(); });
    EXPECT_THAT(loop.error_boxes,
                ElementsAre("Cannot create file \"" + result("BB-x/../../escaped.txt").string() +
                            "\". Invalid argument."));
    EXPECT_TRUE(std::filesystem::is_empty(program_dir() / "result" / "BB-x"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(program_dir() / "escaped.txt"));
}

TEST_F(SaveCommand, AFailingListKeepsTheOnesBeforeIt) {
    write_list("good.txt", "a");
    write_list("bad.txt", "");
    // A folder where the anchor list should go cannot be replaced.
    std::filesystem::create_directory(result("url-site.ru.txt"));
    act([&] { control.Save(); });
    EXPECT_THAT(loop.error_boxes,
                ElementsAre("Cannot create file \"" + result("url-site.ru.txt").string() +
                            "\". Is a directory."));
    EXPECT_EQ(read_bytes(result("BB-site.ru.txt")), kMark + "[url=a]a[/url],\r\n");
    EXPECT_FALSE(std::filesystem::exists(result("original-site.ru.txt")));
    EXPECT_THAT(desktop.events, IsEmpty());
}

TEST(WriteLinkLists, EightBitCodePage) {
    testing::TempDir dir;
    const CodePage cp1251("CP1251");
    const LinkListTarget target{dir.path(), cp1251};
    StringList templates{u"https://\u043F\u043E\u0438\u0441\u043A/?q=site.ru", u"\u4E2D/site.ru"};
    WriteLinkLists(templates, u"\u0441\u0430\u0439\u0442.\u0440\u0444", target,
                   [](LinkListKind kind) { return kind != LinkListKind::Anchors; });
    const std::string domain = "\xF1\xE0\xE9\xF2.\xF0\xF4";
    const std::string file_domain = "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82.\xD1\x80\xD1\x84";
    // No mark; a character the code page lacks becomes '?'.
    EXPECT_EQ(testing::read_bytes(dir / ("original-" + file_domain + ".txt")),
              "https://\xEF\xEE\xE8\xF1\xEA/?q=" + domain + "\r\n?/" + domain + "\r\n");
    EXPECT_EQ(testing::read_bytes(dir / ("BB-" + file_domain + ".txt")),
              "[url=https://\xEF\xEE\xE8\xF1\xEA/?q=" + domain +
                  "]https://\xEF\xEE\xE8\xF1\xEA/?q=" + domain + "[/url],\r\n[url=?/" + domain +
                  "]?/" + domain + "[/url],\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / ("url-" + file_domain + ".txt")));

    WriteLinkLists(StringList{}, u"e", target, [](LinkListKind) { return true; });
    EXPECT_EQ(testing::read_bytes(dir / "BB-e.txt"), "");
}

// The addresses of a whole list are each template's link-list substitution,
// in either kind of code page.
TEST(WriteLinkLists, TheAddressesAreTheSubstitutionOfEveryTemplate) {
    const StringList templates{u"",
                               u"no placeholder",
                               u"https://a.example/?s=SITE.RU&t=Site.Ru",
                               u"site.rusite.ru",
                               u"\u017Fite.ru",
                               u"https://\u043F\u043E\u0438\u0441\u043A/site.ru\U0001F600",
                               u"sitE.rU/site.r"};
    for (const char* charset : {"UTF-8", "CP1251"}) {
        SCOPED_TRACE(charset);
        const CodePage code_page(charset);
        const auto urls = LinkListUrls(templates, u"\u0434\u043E\u043C.example", code_page);
        ASSERT_EQ(urls.size(), templates.Count());
        for (std::size_t i = 0; i < templates.Count(); ++i)
            EXPECT_EQ(urls[i], code_page.encode(LinkListSubstitution(
                                   templates[i], u"\u0434\u043E\u043C.example")))
                << i;
    }
    // Every placeholder in any case, the long s (whose capital is S) included.
    EXPECT_EQ(LinkListUrls(templates, u"d", CodePage("UTF-8"))[2], "https://a.example/?s=d&t=d");
    EXPECT_EQ(LinkListUrls(templates, u"d", CodePage("UTF-8"))[3], "dd");
    EXPECT_EQ(LinkListUrls(templates, u"d", CodePage("UTF-8"))[4], "d");
}

} // namespace
} // namespace quillet

// Writing the three link lists for 100,000 templates, against what a user
// would do without the program: a pipeline of awk (and iconv where the code
// page is 8-bit) producing the same bytes. Prints the ratio and whether the
// files are identical.
#include "lists/code_page.h"
#include "lists/link_lists.h"
#include "lists/string_list.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quillet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTemplates = 100'000;
constexpr int kRounds = 5;

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The same three files by standard tools: the placeholder in any letter case
// (the templates hold ASCII letters only around it), CR LF after every line.
std::string pipeline(const fs::path& list, const fs::path& out, const std::string& charset,
                     const std::string& domain) {
    const bool utf8 = charset == "UTF-8";
    const std::string decode = utf8 ? "sed '1s/^\\xEF\\xBB\\xBF//' '" + list.string() + "'"
                                    : "iconv -f " + charset + " -t UTF-8 '" + list.string() + "'";
    const std::string encode = utf8 ? "cat" : "iconv -f UTF-8 -t " + charset + "//TRANSLIT";
    const std::string mark = utf8 ? "printf '\\357\\273\\277'; " : "";
    const std::string awk =
        "awk -v d='" + domain +
        "' -v kind=KIND '{ sub(/\\r$/, \"\"); u = $0; "
        "gsub(/[sS][iI][tT][eE]\\.[rR][uU]/, d, u); "
        "if (kind == \"bb\") printf \"[url=%s]%s[/url],\\r\\n\", u, u; "
        "else if (kind == \"a\") printf \"<a href=\\\"%s\\\">%s</a>,\\r\\n\", u, u; "
        "else printf \"%s\\r\\n\", u }'";
    std::string script;
    for (const auto& [kind, prefix] :
         {std::pair{"bb", "BB-"}, {"a", "url-"}, {"plain", "original-"}}) {
        std::string line_awk = awk;
        line_awk.replace(line_awk.find("KIND"), 4, kind);
        script += "{ " + mark + decode + " | " + line_awk + " | " + encode + "; } > '" +
                  (out / (prefix + domain + ".txt")).string() + "'\n";
    }
    return script;
}

void run(const char* charset) {
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-bench-lists-" + std::string(charset));
    fs::remove_all(dir);
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "tools");
    const CodePage code_page(charset);

    std::u16string text;
    for (int i = 0; i < kTemplates; ++i)
        text += u"https://service" + std::u16string(1, char16_t(u'a' + i % 26)) +
                u".example.com/check?site=Site.Ru&ref=site.ru&q=\u043F\u043E\u0438\u0441\u043A\r\n";
    const fs::path list = dir / "good.txt";
    write_all(list, (code_page.is_utf8() ? "\xEF\xBB\xBF" : "") + code_page.encode(text));
    const std::string domain = "example.org";

    double ours = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        StringList templates;
        templates.LoadFromFile(list, code_page);
        WriteLinkLists(templates, u"example.org", LinkListTarget{dir / "ours", code_page},
                       [](LinkListKind) { return true; });
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }

    const fs::path script = dir / "pipeline.sh";
    write_all(script, pipeline(list, dir / "tools", charset, domain));
    double tools = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(("LC_ALL=C.UTF-8 sh '" + script.string() + "'").c_str()) != 0)
            std::printf("pipeline failed\n");
        tools = std::min(tools, std::chrono::duration<double>(Clock::now() - start).count());
    }

    bool identical = true;
    for (const char* prefix : {"BB-", "url-", "original-"}) {
        const std::string name = prefix + domain + ".txt";
        identical = identical && read_all(dir / "ours" / name) == read_all(dir / "tools" / name);
    }
    std::printf("%-6s %d templates, 3 lists: Quillet %.1f ms, awk pipeline %.1f ms, "
                "pipeline / Quillet = %.2fx (goal >= 1), files identical: %s\n",
                charset, kTemplates, ours * 1e3, tools * 1e3, tools / ours,
                identical ? "yes" : "NO");
    fs::remove_all(dir);
}

} // namespace

int main() {
    run("UTF-8");
    run("CP1251");
}

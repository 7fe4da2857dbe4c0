// Saving the three link lists for 100,000 templates (reading good.txt and
// writing the files, each flushed to the disk), against what a user would
// do without the program: a pipeline of sed and awk (and iconv where the
// code page is 8-bit) writing the same bytes. Interleaved rounds; prints the
// median and range of each and of their ratio, and whether the files are
// identical.
#include "lists/code_page.h"
#include "lists/link_lists.h"
#include "lists/string_list.h"
#include "spread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quillet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTemplates = 100'000;
constexpr int kRounds = 7;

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

    const fs::path script = dir / "pipeline.sh";
    write_all(script, pipeline(list, dir / "tools", charset, domain));
    const std::string command = "LC_ALL=C.UTF-8 sh '" + script.string() + "'";
    std::vector<double> ours;
    std::vector<double> tools;
    for (int round = 0; round < kRounds; ++round) {
        // Each side starts with nothing of the other's waiting to be written:
        // the program flushes its files, and a flush on ext4 also writes out
        // the data of files made meanwhile.
        ::sync();
        auto start = Clock::now();
        StringList templates;
        templates.LoadFromFile(list, code_page);
        WriteLinkLists(templates, u"example.org", LinkListTarget{dir / "ours", code_page},
                       [](LinkListKind) { return true; });
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        ::sync();
        start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::printf("%s: the pipeline FAILED\n", charset);
            std::exit(1);
        }
        tools.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    bool identical = true;
    for (const char* prefix : {"BB-", "url-", "original-"}) {
        const std::string name = prefix + domain + ".txt";
        identical = identical && read_all(dir / "ours" / name) == read_all(dir / "tools" / name);
    }
    quillet::bench::Spread our_ms;
    quillet::bench::Spread tool_ms;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        our_ms.add(ours[i]);
        tool_ms.add(tools[i]);
    }
    const auto ratio = quillet::bench::paired_ratio(tools, ours);
    std::printf("%-6s %d templates, 3 lists, median (range) of %d rounds: Quillet %s ms, pipeline "
                "%s ms, pipeline / Quillet = %sx (goal >= 3x: %s), files identical: %s\n",
                charset, kTemplates, kRounds, our_ms.text().c_str(), tool_ms.text().c_str(),
                ratio.text(2).c_str(), quillet::bench::verdict(ratio.median() >= 3),
                identical ? "yes" : "NO");
    if (!identical)
        std::exit(1);
    fs::remove_all(dir);
}

} // namespace

int main() {
    run("UTF-8");
    run("CP1251");
}

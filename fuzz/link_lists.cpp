// The link-list files of a list of templates and a domain, written into a
// folder, against lines built the plain way: the placeholder replaced in any
// case, "delete" replaced in the line template, the whole line encoded.
#include "lists/link_lists.h"
#include "base/error.h"
#include "fuzz_support.h"
#include "lists/substitution.h"

#include <glib.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

using namespace quillet;

// One unit in, one unit out: surrogate halves stay as they are, and so does a unit whose capital
// lies above U+FFFF, so texts can be compared unit by unit.
char16_t upper(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return unit;
    const gunichar u = g_unichar_toupper(unit);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : unit;
}

// A file that does not open reads as empty, the same as an empty file.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CodePage utf8("UTF-8");
    static const CodePage cp1251("CP1251");
    FuzzedDataProvider in(data, size);
    const CodePage& code_page = in.ConsumeBool() ? cp1251 : utf8;
    const std::u16string domain = fuzz::consume_text(in, 300);
    StringList templates;
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n)
        templates.Add(fuzz::consume_text(in, 200));

    const auto& folder = fuzz::scratch_folder();
    std::error_code ec;
    // The folder lasts for the whole process, so an earlier input's lists would upset the file
    // checks below.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path(), ec);

    // A name holding '/' or NUL, or longer than a folder allows, fails; the
    // lists before it stay, nothing else is left.
    const auto bad_name = [&](LinkListKind kind) {
        // The length 2 keeps the NUL in the searched set; a plain literal would end before it. The
        // size counts bytes, not UTF-16 units.
        const std::string name = LinkListFileName(kind, domain);
        return name.find_first_of(std::string("/\0", 2)) != std::string::npos || name.size() > 255;
    };
    try {
        WriteLinkLists(templates, domain, LinkListTarget{folder, code_page},
                       [](LinkListKind) { return true; });
        // Only the plain list's name is asked about, here and in the handler, so the check relies
        // on its name being bad whenever another list's is.
        if (bad_name(LinkListKind::Plain))
            fuzz::mismatch("a file name that cannot be was written");
    } catch (const Error&) {
        if (!bad_name(LinkListKind::Plain))
            fuzz::mismatch("a good file name failed");
        // The lists before the first bad name, and nothing else.
        std::set<std::string> allowed;
        // Kinds stand in the order they are written. If the name for Anchors is bad, only the
        // BbCodes file may remain; Plain is never allowed, as its name is known to be bad here.
        for (const auto kind : {LinkListKind::BbCodes, LinkListKind::Anchors}) {
            if (bad_name(kind))
                break;
            allowed.insert(LinkListFileName(kind, domain));
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (!allowed.count(entry.path().filename().string()))
                fuzz::mismatch("a failed list left a file behind");
        return 0;
    }

    const auto any_case = [](char16_t a, char16_t b) { return upper(a) == upper(b); };
    const auto line = [](LinkListKind kind, const std::u16string& url) {
        // For the url "a", BbCodes gives [url=a]a[/url], with its comma, while Plain leaves the
        // switch and gives the url alone.
        switch (kind) {
        case LinkListKind::BbCodes:
            return u"[url=" + url + u"]" + url + u"[/url],";
        case LinkListKind::Anchors:
            return u"<a href=\"" + url + u"\">" + url + u"</a>,";
        case LinkListKind::Plain:
            break;
        }
        return url;
    };
    for (const auto kind : {LinkListKind::BbCodes, LinkListKind::Anchors, LinkListKind::Plain}) {
        // The UTF-8 mark is expected even with no templates; a CP1251 list is then empty.
        std::string expected = code_page.is_utf8() ? "\xEF\xBB\xBF" : "";
        for (const auto& service_template : templates) {
            const std::u16string url =
                fuzz::reference_replace(service_template, kPlaceholder, domain, any_case);
            // The line is encoded after the domain is put in, and each line ends in CR LF, the
            // last one too.
            expected += code_page.encode(line(kind, url)) + "\r\n";
        }
        if (read_file(folder / LinkListFileName(kind, domain)) != expected)
            fuzz::mismatch("list bytes");
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    // This also catches a missing list that passed above because an empty one was expected.
    if (files != 3)
        fuzz::mismatch("files besides the three lists");
    return 0;
}

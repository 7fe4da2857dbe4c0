#include "lists/link_lists.h"

#include "base/atomic_file.h"
#include "base/utf.h"
#include "lists/substitution.h"

namespace quillet {

namespace {

// "delete" marks the URL's place in the line templates.
constexpr std::u16string_view kUrlMark = u"delete";

std::u16string_view prefix(LinkListKind kind) {
    switch (kind) {
    case LinkListKind::BbCodes:
        return u"BB-";
    case LinkListKind::Anchors:
        return u"url-";
    case LinkListKind::Plain:
        break;
    }
    return u"original-";
}

} // namespace

std::string LinkListFileName(LinkListKind kind, const std::u16string& domain) {
    return to_utf8(std::u16string(prefix(kind)) + domain + u".txt");
}

std::vector<std::string> LinkListUrls(const StringList& templates, const std::u16string& domain,
                                      const CodePage& code_page) {
    // LinkListSubstitution of every template, with the pattern upper-cased
    // once and the working copies reused: a list has a hundred thousand.
    const std::u16string pattern = UpperCaseUnits(kPlaceholder);
    std::u16string upper;
    std::u16string address;
    std::vector<std::string> urls;
    urls.reserve(templates.Count());
    for (const auto& service_template : templates) {
        upper = service_template;
        UpperCaseUnitsInPlace(upper);
        address.clear();
        std::size_t copied = 0;
        for (std::size_t at = upper.find(pattern); at != std::u16string::npos;
             at = upper.find(pattern, copied)) {
            address.append(service_template, copied, at - copied);
            address.append(domain);
            copied = at + pattern.size();
        }
        address.append(service_template, copied);
        urls.push_back(code_page.encode(address));
    }
    return urls;
}

void WriteLinkList(const std::vector<std::string>& urls, const std::u16string& domain,
                   const LinkListTarget& target, LinkListKind kind) {
    // "delete" marks the URL's place in the line templates, found regardless
    // of case; the URL put in is not searched again. Each stretch of the line
    // template, and each URL, is encoded on its own: the line's bytes are the
    // same as if it were encoded whole, since every code page of a locale
    // writes ASCII as itself between characters.
    const std::u16string_view line_template =
        kind == LinkListKind::BbCodes   ? u"[url=delete]delete[/url],"
        : kind == LinkListKind::Anchors ? u"<a href=\"delete\">delete</a>,"
                                        : u"delete";
    std::vector<std::string> pieces;
    for (const auto piece : SplitAtOccurrences(line_template, kUrlMark, true))
        pieces.push_back(target.code_page.encode(piece));

    std::size_t size = 3;
    for (const auto& url : urls)
        size += (pieces.size() - 1) * url.size() + 2;
    for (const auto& piece : pieces)
        size += piece.size() * urls.size();

    // The line buffer: every line followed by CR LF, the last one too.
    std::string bytes = target.code_page.is_utf8() ? "\xEF\xBB\xBF" : "";
    bytes.reserve(size);
    for (const auto& url : urls) {
        bytes += pieces.front();
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            bytes += url;
            bytes += pieces[i];
        }
        bytes += "\r\n";
    }
    // The name goes in as a name only: ReplaceFile refuses one that would
    // reach another folder.
    ReplaceFile(target.result_dir, LinkListFileName(kind, domain), bytes);
}

} // namespace quillet

#include "lists/link_lists.h"

#include "lists/atomic_file.h"
#include "lists/substitution.h"
#include "lists/utf.h"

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

std::u16string LinkListLine(LinkListKind kind, const std::u16string& service_template,
                            const std::u16string& domain) {
    const std::u16string url = LinkListSubstitution(service_template, domain);
    switch (kind) {
    case LinkListKind::BbCodes:
        return ReplaceAllIgnoreCase(u"[url=delete]delete[/url],", kUrlMark, url);
    case LinkListKind::Anchors:
        return ReplaceAllIgnoreCase(u"<a href=\"delete\">delete</a>,", kUrlMark, url);
    case LinkListKind::Plain:
        break;
    }
    return url;
}

void WriteLinkList(const StringList& templates, const std::u16string& domain,
                   const LinkListTarget& target, LinkListKind kind) {
    // The line buffer: every line followed by CR LF, the last one too.
    std::u16string text;
    for (const auto& service_template : templates) {
        text += LinkListLine(kind, service_template, domain);
        text += u"\r\n";
    }
    std::string bytes = target.code_page.is_utf8() ? "\xEF\xBB\xBF" : "";
    bytes += target.code_page.encode(text);
    // The name goes in as a name only: ReplaceFile refuses one that would
    // reach another folder.
    ReplaceFile(target.result_dir, LinkListFileName(kind, domain), bytes);
}

} // namespace quillet

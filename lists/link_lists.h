// The link-list files: a domain's service addresses as BB-code links, HTML
// anchors and plain URLs, one file each in the result folder.
#pragma once

#include "lists/code_page.h"
#include "lists/string_list.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

enum class LinkListKind { BbCodes, Anchors, Plain };

struct LinkListTarget {
    std::filesystem::path result_dir; // <program folder>/result, never created here
    const CodePage& code_page;
};

// The file name of one list: <prefix><domain>.txt, the domain exactly as
// given (so it may hold characters no file name can).
std::string LinkListFileName(LinkListKind kind, const std::u16string& domain);

// The addresses of a list's lines in the target's code page: the link-list
// substitution of the domain into each template.
std::vector<std::string> LinkListUrls(const StringList& templates, const std::u16string& domain,
                                      const CodePage& code_page);

// Writes the lists for which `checked(kind)` holds when their turn comes, in
// the order BB codes, anchors, plain. Each file is replaced whole or not at
// all. A list that cannot be written throws "Cannot create file ..."; the
// lists before it stay written, it and those after it are not.
template <typename Checked>
void WriteLinkLists(const StringList& templates, const std::u16string& domain,
                    const LinkListTarget& target, Checked checked);

// Writes one list file from its encoded addresses.
void WriteLinkList(const std::vector<std::string>& urls, const std::u16string& domain,
                   const LinkListTarget& target, LinkListKind kind);

template <typename Checked>
void WriteLinkLists(const StringList& templates, const std::u16string& domain,
                    const LinkListTarget& target, Checked checked) {
    std::optional<std::vector<std::string>> urls; // made when the first checked list needs them
    for (const auto kind : {LinkListKind::BbCodes, LinkListKind::Anchors, LinkListKind::Plain}) {
        if (!checked(kind))
            continue;
        if (!urls)
            urls = LinkListUrls(templates, domain, target.code_page);
        WriteLinkList(*urls, domain, target, kind);
    }
}

} // namespace quillet

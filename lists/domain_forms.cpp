#include "lists/domain_forms.h"

#include "base/utf.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace quillet {

namespace {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// The returned string is copied before the temporary owner frees GLib's buffer.
std::string lower(const std::string& text) {
    return GString(g_utf8_strdown(text.c_str(), -1)).get();
}

} // namespace

std::vector<std::u16string> DomainForms(std::u16string_view domain) {
    std::string name = to_utf8(domain);
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A non-blank exists by now, so the last one is found too: " ab " gives 2 - 1 + 1 = 2
    // characters.
    name = lower(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    if (name.rfind("www.", 0) == 0 && name.size() > 4)
        name.erase(0, 4);
    std::vector<std::string> forms{name};
    // The other form of an internationalised name (GLib's IDNA; nothing
    // where the name is no host name at all). A plain name stays one form.
    const bool non_ascii = std::any_of(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (non_ascii) {
        if (GString ascii{g_hostname_to_ascii(name.c_str())})
            forms.push_back(lower(ascii.get()));
    } else if (name.find("xn--") != std::string::npos) {
        if (GString unicode{g_hostname_to_unicode(name.c_str())})
            forms.push_back(lower(unicode.get()));
    }
    std::vector<std::u16string> out;
    // A conversion can give back the same name, which must not be listed twice.
    for (const auto& form : forms)
        if (std::find(out.begin(), out.end(), from_utf8(form)) == out.end())
            out.push_back(from_utf8(form));
    return out;
}

} // namespace quillet

#include "base/utf.h"

#include <glib.h>

#include <memory>

namespace quillet {

namespace {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

std::u16string without_lone_surrogates(std::u16string_view text) {
    std::u16string clean(text);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char16_t c = clean[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
            clean[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            clean[i] = u'\uFFFD';
    }
    return clean;
}

} // namespace

std::string to_utf8(std::u16string_view text) {
    // GLib stops at a NUL; convert around each one.
    const std::size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos)
        return to_utf8(text.substr(0, nul)) + '\0' + to_utf8(text.substr(nul + 1));
    if (text.empty())
        return {};
    const std::u16string clean = without_lone_surrogates(text);
    glong written = 0;
    std::unique_ptr<gchar, GFreeDeleter> utf8(
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(clean.data()),
                        static_cast<glong>(clean.size()), nullptr, &written, nullptr));
    return utf8 ? std::string(utf8.get(), static_cast<std::size_t>(written)) : std::string();
}

std::u16string from_utf8(std::string_view text) {
    if (text.empty())
        return {};
    std::unique_ptr<gchar, GFreeDeleter> valid(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    glong written = 0;
    std::unique_ptr<gunichar2, GFreeDeleter> utf16(
        g_utf8_to_utf16(valid.get(), -1, nullptr, &written, nullptr));
    return utf16 ? std::u16string(reinterpret_cast<const char16_t*>(utf16.get()),
                                  static_cast<std::size_t>(written))
                 : std::u16string();
}

std::string file_uri(const std::filesystem::path& file) {
    std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

} // namespace quillet

#include "base/file_errors.h"

#include <glib.h>

#include <memory>

namespace quillet {

std::string system_error_text(int errnum) {
    // GLib's text is UTF-8 in every locale; strerror's is in the locale's
    // character set, which GTK and D-Bus would take for broken UTF-8.
    std::string text = g_strerror(errnum);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string display_name(const std::filesystem::path& file) {
    std::unique_ptr<gchar, decltype(&g_free)> name(g_filename_display_name(file.c_str()), &g_free);
    return name ? std::string(name.get()) : std::string();
}

namespace {

std::string full_path(const std::filesystem::path& file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return display_name(ec ? file : absolute);
}

} // namespace

Error open_error(const std::filesystem::path& file, int errnum) {
    return Error("Cannot open file \"" + full_path(file) + "\". " + system_error_text(errnum),
                 errnum);
}

Error create_error(const std::filesystem::path& file, int errnum) {
    return create_error(file, system_error_text(errnum), errnum);
}

Error create_error(const std::filesystem::path& file, const std::string& reason, int errnum) {
    return Error("Cannot create file \"" + full_path(file) + "\". " + reason, errnum);
}

Error read_error(const std::filesystem::path& file, int errnum) {
    return read_error(file, system_error_text(errnum), errnum);
}

Error read_error(const std::filesystem::path& file, const std::string& reason, int errnum) {
    return Error("Cannot read file \"" + full_path(file) + "\". " + reason, errnum);
}

} // namespace quillet

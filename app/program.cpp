#include "app/program.h"

#include "base/file_errors.h"
#include "base/utf.h"

#include <glib.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/window.h>

#include <memory>

namespace quillet {

namespace {

std::filesystem::path executable() {
    std::error_code ec;
    // A failed read sets ec instead of throwing; the bare fallback name has an empty parent, so
    // ProgramDir() then returns an empty path.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("quillet") : exe;
}

} // namespace

std::filesystem::path ProgramDir() {
    return executable().parent_path();
}

std::string ApplicationTitle(const std::string& executable_name) {
    std::string title = executable_name.substr(0, executable_name.find('.'));
    // "QUILLET.bin" is cut to "QUILLET", then becomes "Q" + "uillet". An empty title keeps offset
    // 0, since 1 would point past its terminator.
    std::unique_ptr<gchar, decltype(&g_free)> rest(
        g_utf8_strdown(title.c_str() + (title.empty() ? 0 : 1), -1), &g_free);
    return title.empty() ? title : title.substr(0, 1) + rest.get();
}

const std::string& ApplicationTitle() {
    static const std::string title = ApplicationTitle(display_name(executable().filename()));
    return title;
}

std::string StartPageUri(const std::filesystem::path& program_dir) {
    return file_uri(program_dir / "launcher" / "index.html");
}

void SetProgramIcon(const std::filesystem::path& program_dir) {
    if (Gtk::IconTheme::get_default()->has_icon(kApplicationId)) {
        Gtk::Window::set_default_icon_name(kApplicationId);
        return;
    }
    const auto picture = program_dir / "icons" / (std::string(kApplicationId) + "-256.png");
    try {
        Gtk::Window::set_default_icon_from_file(picture.string());
    } catch (const Glib::Error&) {
        // No picture: the windows go without one.
    }
}

bool IsWebAddress(const std::string& text) {
    // Null when the text has no scheme, as with a plain "site.ru".
    std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(text.c_str()), &g_free);
    if (!scheme)
        return false;
    const std::string s = scheme.get();
    return g_ascii_strcasecmp(s.c_str(), "http") == 0 ||
           g_ascii_strcasecmp(s.c_str(), "https") == 0;
}

} // namespace quillet

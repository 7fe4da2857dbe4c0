// Facts about the running program: its folder, its title, its start page.
#pragma once

#include <filesystem>
#include <string>

namespace quillet {

// The program's name to the desktop: its menu entry, icon and notifications.
inline constexpr const char* kApplicationId = "example.quillet.Quillet";

// The folder of the running executable, from /proc/self/exe.
std::filesystem::path ProgramDir();

// The executable's name cut at its first full stop, every character after
// the first in lower case: "quillet" for quillet, "Quillet" for Quillet.bin.
std::string ApplicationTitle(const std::string& executable_name);

// The title of this process.
const std::string& ApplicationTitle();

// file:// URI of launcher/index.html in the program folder, escaped as URIs
// need (spaces, non-ASCII letters).
std::string StartPageUri(const std::filesystem::path& program_dir);

// The icon of every window: from the icon theme where the program is
// installed, else the picture in the program folder's icons/.
void SetProgramIcon(const std::filesystem::path& program_dir);

// http and https addresses only: the ones "открыть" hands to the desktop.
bool IsWebAddress(const std::string& text);

} // namespace quillet

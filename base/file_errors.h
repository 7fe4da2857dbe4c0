// Messages for failed file operations, worded the same for every list file.
#pragma once

#include "base/error.h"

#include <filesystem>
#include <string>

namespace quillet {

// The system's description of an errno value in UTF-8, without trailing
// blanks, line breaks or full stops.
std::string system_error_text(int errnum);

// A file name as UTF-8 text for the user: names are bytes, in whatever
// character set they were made in.
std::string display_name(const std::filesystem::path& file);

// "Cannot open file "<full path>". <description>"
// The path is made absolute against the working directory.
Error open_error(const std::filesystem::path& file, int errnum);

// "Cannot create file "<full path>". <description>"
Error create_error(const std::filesystem::path& file, int errnum);
// The same, for a reason that is not an errno value's text; `errnum` where
// the system's error is known all the same.
Error create_error(const std::filesystem::path& file, const std::string& reason, int errnum = 0);

// "Cannot read file "<full path>". <description>": a file that opened, and
// failed as it was read.
Error read_error(const std::filesystem::path& file, int errnum);
Error read_error(const std::filesystem::path& file, const std::string& reason, int errnum = 0);

} // namespace quillet

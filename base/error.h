// The one error type of the program. Every failure the user is told about
// travels as a quillet::Error to the single error box of the main window.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet {

class Error : public std::runtime_error {
public:
    // The message is UTF-8 text, shown to the user as it stands; `errnum`
    // is the system's error where the system gave one.
    explicit Error(const std::string& message, int errnum = 0)
        : std::runtime_error(message), errnum_(errnum) {}

    int errnum() const { return errnum_; }

private:
    int errnum_ = 0;
};

// The error box's text: the message, with a full stop added when its last
// character sorts after the full stop (so "… text" gets one, "… text." and
// "… (x)" do not).
std::string error_box_text(const std::string& message);

} // namespace quillet

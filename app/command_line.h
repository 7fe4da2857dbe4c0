// The command line: nothing on it changes what the program does. It answers
// --help and --version; every other word is ignored.
#pragma once

#include <string>
#include <vector>

namespace quillet {

struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::vector<std::string> ignored; // words the program does not use
};

// `args` without the program's name (and without GTK's own options, which
// GTK has taken already).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// What --help and --version print.
extern const char* const kHelpText;
extern const char* const kVersionText;

} // namespace quillet

#include "app/command_line.h"

namespace quillet {

const char* const kHelpText =
    "Usage: quillet\n"
    "\n"
    "Quillet runs a website's domain through a list of web services: it puts\n"
    "the domain into each service's address and opens the addresses one after\n"
    "another in its window, with a pause between them. It also writes the\n"
    "services' addresses for the domain as BB-code links, HTML anchors and\n"
    "plain addresses.\n"
    "\n"
    "Files:\n"
    "  good.txt, bad.txt   the service lists, read from the current folder: one\n"
    "                      address a line, \"site.ru\" where the domain goes\n"
    "                      (good.txt for the automatic runs, bad.txt for the\n"
    "                      manual one)\n"
    "  result/             beside the program: the link lists it writes\n"
    "  launcher/index.html beside the program: the start page\n"
    "  Sound.wav           in the current folder, if present: played when a\n"
    "                      run of many domains ends\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

const char* const kVersionText = "Quillet 1.4\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool options = true;
    for (const auto& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h" || arg == "-?")) {
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Help;
        } else if (options && arg == "--version") {
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Version;
        } else {
            line.ignored.push_back(arg);
        }
    }
    return line;
}

} // namespace quillet

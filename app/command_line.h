// The command line. Without options the program opens its window, and
// words it does not use are ignored; --domains or --continue make a
// multi-site run without the window (--shard one part of it), --merge
// puts the parts together; --help and --version answer.
#pragma once

#include "engine/shard_plan.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct CommandLine {
    enum class Action { Run, Help, Version, RunWithoutWindow, Merge, UsageError };
    Action action = Action::Run;
    std::vector<std::string> ignored; // words the program does not use

    // A run without the window.
    std::string domains_file; // "-" for standard input
    std::size_t lanes = 1;
    std::string pause = "20"; // as typed into the pause field
    bool json = false;
    bool continue_run = false;
    bool thumbnails = false;    // a picture of every page loaded, for the reports
    std::string proxies_file;   // the proxies' list instead of proxies.txt
    std::optional<Shard> shard; // one shard of a run split across machines

    std::size_t merge = 0; // --merge N: the shards to merge

    std::string error; // for UsageError
};

// `args` without the program's name (and without GTK's own options, which
// GTK has taken already).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

} // namespace quillet

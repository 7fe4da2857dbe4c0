// A multi-site run from the command line (--domains, --continue): no window
// on screen, its progress and visits on standard output, its messages on
// standard error, an exit status for whoever started it.
#pragma once

#include "app/command_line.h"

namespace quillet {

// 0: every domain's lists and reports written; 1: the run ended, but a file
// could not be written; 2: nothing was visited (usage, list or display);
// 128 + the signal: stopped by SIGINT or SIGTERM, its files written.
int RunWithoutWindow(const CommandLine& line, int& argc, char**& argv);

// --merge N: the shards in result/ put together there. 0: merged; 1: a
// file could not be written; 2: the shards cannot be merged, nothing was
// written. No display is needed.
int MergeWithoutWindow(const CommandLine& line);

} // namespace quillet

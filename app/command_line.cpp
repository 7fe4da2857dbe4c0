#include "app/command_line.h"

#include "base/error.h"
#include "base/utf.h"
#include "base/whole_number.h"

#include <optional>

namespace quillet {

const char* const kHelpText =
    "Usage: quillet\n"
    "  or:  quillet --domains FILE [--lanes K] [--pause SECONDS] [--shard I/N]\n"
    "                 [--thumbnails] [--json]\n"
    "  or:  quillet --continue [--shard I/N] [--thumbnails] [--json]\n"
    "  or:  quillet --merge N\n"
    "\n"
    "Quillet runs a website's domain through a list of web services: it puts\n"
    "the domain into each service's address and opens the addresses one after\n"
    "another in its window, with a pause between them. It also writes the\n"
    "services' addresses for the domain as BB-code links, HTML anchors and\n"
    "plain addresses.\n"
    "\n"
    "Without its window (the browsers still need a display; on a machine without\n"
    "one: xvfb-run -a quillet --domains FILE):\n"
    "  --domains FILE     run every domain in FILE (one a line; - for standard\n"
    "                     input) through good.txt, write each one's lists and\n"
    "                     report into result/, and exit\n"
    "  --shard I/N        run shard I (0 to N-1) of the run split into N, as\n"
    "                     the machines of a cluster do side by side: every\n"
    "                     web host belongs to one shard; it writes into\n"
    "                     result/shard-I-of-N/ (no link lists)\n"
    "  --lanes K          browsers side by side, 1 to 8 (default 1)\n"
    "  --pause SECONDS    seconds between two services, as in the pause field\n"
    "                     (default 20)\n"
    "  --continue         go on with the interrupted run in result/ instead\n"
    "                     (with --shard I/N, that shard's)\n"
    "  --thumbnails       take a picture of every page loaded, for the\n"
    "                     reports (result/thumbs/, about 20 KB a page)\n"
    "  --json             one JSON object per visit on standard output, then\n"
    "                     one with the summary\n"
    "  --merge N          put the N ended shards in result/ together: every\n"
    "                     domain's lists and report, services.csv and\n"
    "                     good-working.txt in result/, as one run of the whole\n"
    "                     would have written them (needs no display)\n"
    "\n"
    "Progress goes to standard output: one line kept up to date on a terminal,\n"
    "else a line per visit. Ctrl+C or SIGTERM stops the run as the Stop button\n"
    "does, and its lists are written; a second one ends at once. A shard\n"
    "stopped so keeps its journal, to go on with --continue --shard I/N.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Files:\n"
    "  good.txt, bad.txt   the service lists, read from the current folder: one\n"
    "                      address a line, \"site.ru\" where the domain goes\n"
    "                      (good.txt for the automatic runs, bad.txt for the\n"
    "                      manual one)\n"
    "  result/             beside the program: the link lists and reports it\n"
    "                      writes, the services' history (services.sqlite,\n"
    "                      written out as services.csv)\n"
    "  result/run-journal.sqlite\n"
    "                      a run of many domains while it goes on, so that it\n"
    "                      can be continued after the program was closed or\n"
    "                      killed\n"
    "  result/shard-I-of-N/\n"
    "                      a shard's reports, services and journal; once it\n"
    "                      has ended, its visits for the merge (shard.sqlite)\n"
    "  launcher/index.html\n"
    "                      beside the program: the start page\n"
    "  Sound.wav           in the current folder, if present: played when a\n"
    "                      run of many domains ends\n"
    "\n"
    "Exit status:\n"
    "  0         done\n"
    "  1         a list, report or the run's journal could not be written (a\n"
    "            run a full disk stopped goes on with --continue once there is\n"
    "            room)\n"
    "  2         nothing was run: a usage, list or display error, a journal\n"
    "            that cannot be read, or shards that cannot be merged (one\n"
    "            missing, unfinished or run on other inputs)\n"
    "  130, 143  stopped by a signal\n";

const char* const kVersionText = "Quillet 1.4\n";

namespace {

void Usage(CommandLine& line, std::string error) {
    if (line.error.empty())
        line.error = std::move(error);
}

// The option's value: the next word, or what follows "=".
std::optional<std::string> ValueOf(const std::vector<std::string>& args, std::size_t& i,
                                   const std::string& name) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0)
        return arg.substr(name.size() + 1);
    if (arg == name && i + 1 < args.size())
        return args[++i];
    return std::nullopt;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool options = true;
    bool lanes_given = false;
    bool pause_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto is = [&](const std::string& name) {
            return options && (arg == name || arg.rfind(name + "=", 0) == 0);
        };
        if (is("--domains") || is("--lanes") || is("--pause") || is("--shard") || is("--merge")) {
            const std::string name = arg.substr(0, arg.find('='));
            const auto value = ValueOf(args, i, name);
            if (!value) {
                Usage(line, name + " needs a value");
            } else if (name == "--domains") {
                line.domains_file = *value;
                if (value->empty())
                    Usage(line, "--domains needs a file name");
            } else if (name == "--shard") {
                line.shard = ParseShard(*value);
                if (!line.shard)
                    Usage(line, "--shard takes I/N, N from 1 to " + std::to_string(kMostShards) +
                                    " and I from 0 to N-1, not '" + *value + "'");
            } else if (name == "--merge") {
                line.merge = ParseShardCount(*value).value_or(0);
                if (line.merge == 0)
                    Usage(line, "--merge takes the number of shards, 1 to " +
                                    std::to_string(kMostShards) + ", not '" + *value + "'");
            } else if (name == "--lanes") {
                lanes_given = true;
                const bool digits = !value->empty() && value->size() <= 2 &&
                                    value->find_first_not_of("0123456789") == std::string::npos;
                const int lanes = digits ? std::stoi(*value) : 0;
                if (lanes < 1 || lanes > 8)
                    Usage(line, "--lanes takes a number from 1 to 8, not '" + *value + "'");
                else
                    line.lanes = static_cast<std::size_t>(lanes);
            } else {
                pause_given = true;
                line.pause = *value;
                try {
                    PauseMilliseconds(from_utf8(*value));
                } catch (const Error&) {
                    Usage(line, "--pause takes a whole number of seconds, not '" + *value + "'");
                }
            }
        } else if (options && arg == "--json") {
            line.json = true;
        } else if (options && arg == "--thumbnails") {
            line.thumbnails = true;
        } else if (options && arg == "--continue") {
            line.continue_run = true;
        } else if (options && arg == "--") {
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
    if (line.action != CommandLine::Action::Run)
        return line; // --help and --version answer whatever else is there
    const bool without_window = !line.domains_file.empty() || line.continue_run;
    const bool merge = line.merge > 0;
    if (merge && (without_window || line.json || line.thumbnails || lanes_given || pause_given ||
                  line.shard || !line.ignored.empty()))
        Usage(line, "--merge N takes no other option");
    if (!without_window && !merge &&
        (line.json || line.thumbnails || lanes_given || pause_given || line.shard))
        Usage(line, "--json, --lanes, --pause, --shard and --thumbnails go with --domains FILE or "
                    "--continue");
    if (!line.domains_file.empty() && line.continue_run)
        Usage(line, "--continue goes on with the run it finds; it takes no --domains");
    if (line.continue_run && (lanes_given || pause_given))
        Usage(line, "--continue goes on with the run's own lanes and pause");
    if (without_window && !line.ignored.empty())
        Usage(line, "'" + line.ignored.front() + "' is no option of a run without the window");
    // One shard of one is the whole run.
    if (line.shard && line.shard->count == 1)
        line.shard.reset();
    if (!line.error.empty())
        line.action = CommandLine::Action::UsageError;
    else if (merge)
        line.action = CommandLine::Action::Merge;
    else if (without_window)
        line.action = CommandLine::Action::RunWithoutWindow;
    return line;
}

} // namespace quillet

/*
 * Turns the program's words into a CommandLine in one pass, then settles what they ask for.
 * ParseCommandLine sorts the words: options with a value go through TakeValue, plain switches set
 * their flag, and the rest are collected in ignored. Decide then checks which options may stand
 * together and picks the action. A complaint does not stop the pass; it is stored in the line's
 * error, which Decide turns into UsageError.
 */
#include "app/command_line.h"

#include "base/error.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "texts/command_line_texts.h"

#include <optional>

namespace quillet {

namespace {

// The first complaint wins, so the user is told of the earliest mistake and not of one that
// follows from it.
void Usage(CommandLine& line, std::string error) {
    if (line.error.empty())
        line.error = std::move(error);
}

// The option's value: the next word, or what follows "=".
std::optional<std::string> ValueOf(const std::vector<std::string>& args, std::size_t& i,
                                   const std::string& name) {
    const std::string& arg = args[i];
    // For "--lanes=4" the first 8 characters are compared with "--lanes=" and "4" is returned.
    // "--lanes=" gives an empty value, which is not the same as no value.
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0)
        return arg.substr(name.size() + 1);
    // The next word is taken whatever it looks like, even with leading dashes. Moving i on keeps
    // the caller's loop from reading it again as an option.
    if (arg == name && i + 1 < args.size())
        return args[++i];
    return std::nullopt;
}

} // namespace

namespace {

// What the words of a run's options said beyond the line itself.
struct Given {
    bool lanes = false;
    bool pause = false;
};

// An option that takes a value, `name`, with its value (the next word, or
// what follows "=").
void TakeValue(CommandLine& line, Given& given, const std::vector<std::string>& args,
               std::size_t& i) {
    const std::string& arg = args[i];
    const std::string name = arg.substr(0, arg.find('='));
    const auto value = ValueOf(args, i, name);
    if (!value) {
        Usage(line, texts::NeedsValue(name));
    } else if (name == "--domains") {
        line.domains_file = *value;
        // An empty name would look to Decide as if --domains had not been given, so it is refused
        // here.
        if (value->empty())
            Usage(line, std::string(texts::kDomainsNeedsFile));
    } else if (name == "--proxies") {
        line.proxies_file = *value;
        if (value->empty())
            Usage(line, std::string(texts::kProxiesNeedsFile));
    } else if (name == "--shard") {
        line.shard = ParseShard(*value);
        if (!line.shard)
            Usage(line, texts::ShardRange(kMostShards, *value));
    } else if (name == "--merge") {
        // 0 also means that no merge was asked for, so a count that does not parse is known only
        // by its error.
        line.merge = ParseShardCount(*value).value_or(0);
        if (line.merge == 0)
            Usage(line, texts::MergeRange(kMostShards, *value));
    } else if (name == "--lanes") {
        // Noted apart from the value, since "--lanes 1" leaves line.lanes at its default and
        // Decide could not tell it was given.
        given.lanes = true;
        const std::size_t lanes = DecimalDigits(*value, 2).value_or(0);
        if (lanes < 1 || lanes > 8)
            Usage(line, texts::LanesRange(*value));
        else
            line.lanes = lanes;
    } else {
        // --pause is what remains of the names ParseCommandLine sends here; a new option with a
        // value needs its own branch above.
        given.pause = true;
        line.pause = *value;
        // Called only for its exception: the text is kept as typed and the number is dropped.
        try {
            PauseMilliseconds(from_utf8(*value));
        } catch (const Error&) {
            Usage(line, texts::PauseNotWhole(*value));
        }
    }
}

// The options that only go together, and what the line asks for then.
void Decide(CommandLine& line, const Given& given) {
    const bool without_window = !line.domains_file.empty() || line.continue_run;
    const bool merge = line.merge > 0;
    // Taken before a shard of one is reset below, so such a shard still counts as a run option.
    const bool run_options = line.json || line.thumbnails || given.lanes || given.pause ||
                             line.shard || !line.proxies_file.empty();
    if (merge && (without_window || run_options || !line.ignored.empty()))
        Usage(line, std::string(texts::kMergeAlone));
    if (!without_window && !merge && run_options)
        Usage(line, std::string(texts::kRunOptionsAlone));
    if (!line.domains_file.empty() && line.continue_run)
        Usage(line, std::string(texts::kContinueTakesNoDomains));
    if (line.continue_run && (given.lanes || given.pause))
        Usage(line, std::string(texts::kContinueKeepsItsOwn));
    // Unused words are refused here, while a start with the window only ignores them.
    if (without_window && !line.ignored.empty())
        Usage(line, texts::NoOptionOfRun(line.ignored.front()));
    // One shard of one is the whole run.
    if (line.shard && line.shard->count == 1)
        line.shard.reset();
    if (!line.error.empty())
        line.action = CommandLine::Action::UsageError;
    else if (merge)
        line.action = CommandLine::Action::Merge;
    else if (without_window)
        line.action = CommandLine::Action::RunWithoutWindow;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    Given given;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Matches "--lanes" and "--lanes=4" but not "--lanes4", and nothing once "--" has been
        // seen.
        const auto is = [&](const std::string& name) {
            return options && (arg == name || arg.rfind(name + "=", 0) == 0);
        };
        if (is("--domains") || is("--lanes") || is("--pause") || is("--shard") || is("--merge") ||
            is("--proxies")) {
            TakeValue(line, given, args, i);
        } else if (options && arg == "--json") {
            line.json = true;
        } else if (options && arg == "--thumbnails") {
            line.thumbnails = true;
        } else if (options && arg == "--continue") {
            line.continue_run = true;
        } else if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h" || arg == "-?")) {
            // The first of --help and --version wins; the other finds the action already changed.
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Help;
        } else if (options && arg == "--version") {
            if (line.action == CommandLine::Action::Run)
                line.action = CommandLine::Action::Version;
        } else {
            // Unknown options land here too, and so does "--json=1", since the switches are
            // compared as whole words.
            line.ignored.push_back(arg);
        }
    }
    // --help and --version answer whatever else is there.
    if (line.action == CommandLine::Action::Run)
        Decide(line, given);
    return line;
}

} // namespace quillet

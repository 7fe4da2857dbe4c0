// What the program says on the command line: its help, its version, what
// is wrong with the words it was given, and what a run without the window
// and a merge of shards tell on standard error. English, as command lines
// speak it; the summaries of a run are the window's words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::texts {

// What --help and --version print.
extern const char* const kHelpText;
extern const char* const kVersionText;

// "quillet: <error> (see quillet --help)" on a usage error.
std::string UsageError(std::string_view error);
std::string NeedsValue(std::string_view option);
inline constexpr std::string_view kDomainsNeedsFile = "--domains needs a file name";
inline constexpr std::string_view kProxiesNeedsFile = "--proxies needs a file name";
std::string ShardRange(std::size_t most, std::string_view given);
std::string MergeRange(std::size_t most, std::string_view given);
std::string LanesRange(std::string_view given);
std::string PauseNotWhole(std::string_view given);
inline constexpr std::string_view kMergeAlone = "--merge N takes no other option";
inline constexpr std::string_view kRunOptionsAlone =
    "--json, --lanes, --pause, --proxies, --shard and --thumbnails go with --domains FILE or "
    "--continue";
inline constexpr std::string_view kContinueTakesNoDomains =
    "--continue goes on with the run it finds; it takes no --domains";
inline constexpr std::string_view kContinueKeepsItsOwn =
    "--continue goes on with the run's own lanes and pause";
std::string NoOptionOfRun(std::string_view word);
// The window ignores the words it does not use: " a b c" after the colon.
std::string IgnoringWords(std::string_view words);

// A run without the window.
std::string NoDisplay();
std::string CannotOpenDisplay(std::string_view display);
std::string CannotReadDomains(std::string_view file);
std::string DomainsNotUtf8(std::string_view file);
std::string NoDomains(std::string_view file);
std::string NothingToContinue(std::string_view folder);
std::string OtherShardToContinue(std::string_view folder, std::string_view found);
inline constexpr std::string_view kNoShard = "no shard";
std::string InterruptedRunWaits(std::string_view folder, std::string_view shard_option);
inline constexpr std::string_view kInterruptedStopping =
    "interrupted: stopping, the lists are being written";
inline constexpr std::string_view kTerminatedStopping =
    "terminated: stopping, the lists are being written";

// A merge of a run's shards: why it cannot be made, and that it was.
std::string CannotMerge(std::string_view why);
std::string ShardUnfinished(std::string_view shard, std::string_view journal,
                            std::string_view shard_option);
std::string ShardUnreadable(std::string_view shard, std::string_view why);
std::string ShardMissing(std::string_view shard, std::string_view record);
std::string ShardRecordOfAnother(std::string_view shard, std::string_view record);
std::string ShardRecordDamaged(std::string_view shard);
std::string ShardVisitedAnothersHost(std::string_view shard, std::string_view host);
std::string ShardMadeOtherVisits(std::string_view shard, std::size_t made, std::size_t planned);
std::string ShardOtherDomains(std::string_view shard, std::string_view first);
std::string ShardOtherList(std::string_view shard, std::string_view first);
std::string ListNotTheShards(std::string_view first);
std::string ShardsMerged(std::size_t count, std::string_view folder);

} // namespace quillet::texts

#include "texts/command_line_texts.h"

namespace quillet::texts {

const char* const kHelpText =
    "Usage: quillet\n"
    "  or:  quillet --domains FILE [--lanes K] [--pause SECONDS] [--shard I/N]\n"
    "                 [--proxies FILE] [--thumbnails] [--json]\n"
    "  or:  quillet --continue [--shard I/N] [--proxies FILE] [--thumbnails] [--json]\n"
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
    "  --proxies FILE     the lanes go through the proxies in FILE instead of\n"
    "                     proxies.txt\n"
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
    "  proxies.txt         in the current folder, if present: the proxies the\n"
    "                      browsers go through, one a line (http://host:port,\n"
    "                      http://user:password@host:port, socks5://host:port,\n"
    "                      socks5://user:password@host:port; # begins a\n"
    "                      comment), given to the lanes in turn; one that stops\n"
    "                      working is set aside and tried again later\n"
    "  Sound.wav           in the current folder, if present: played when a\n"
    "                      run of many domains ends\n"
    "\n"
    "Exit status:\n"
    "  0         done\n"
    "  1         a list, report or the run's journal could not be written, or\n"
    "            every proxy stopped working (a run so stopped goes on with\n"
    "            --continue once there is room, or a proxy works again)\n"
    "  2         nothing was run: a usage, list or display error, a journal\n"
    "            that cannot be read, or shards that cannot be merged (one\n"
    "            missing, unfinished or run on other inputs)\n"
    "  130, 143  stopped by a signal\n";

const char* const kVersionText = "Quillet 1.4\n";

namespace {

std::string S(std::string_view text) {
    return std::string(text);
}

} // namespace

std::string UsageError(std::string_view error) {
    return S(error) + " (see quillet --help)";
}

std::string NeedsValue(std::string_view option) {
    return S(option) + " needs a value";
}

std::string ShardRange(std::size_t most, std::string_view given) {
    return "--shard takes I/N, N from 1 to " + std::to_string(most) +
           " and I from 0 to N-1, not '" + S(given) + "'";
}

std::string MergeRange(std::size_t most, std::string_view given) {
    return "--merge takes the number of shards, 1 to " + std::to_string(most) + ", not '" +
           S(given) + "'";
}

std::string LanesRange(std::string_view given) {
    return "--lanes takes a number from 1 to 8, not '" + S(given) + "'";
}

std::string PauseNotWhole(std::string_view given) {
    return "--pause takes a whole number of seconds, not '" + S(given) + "'";
}

std::string NoOptionOfRun(std::string_view word) {
    return "'" + S(word) + "' is no option of a run without the window";
}

std::string IgnoringWords(std::string_view words) {
    return "ignoring what it does not use:" + S(words);
}

std::string NoDisplay() {
    return "the browsers need a display, and there is none; on a machine without one, "
           "run it as: xvfb-run -a quillet --domains FILE";
}

std::string CannotOpenDisplay(std::string_view display) {
    return "cannot open the display " + S(display) +
           "; on a machine without one, run it as: xvfb-run -a quillet --domains FILE";
}

std::string CannotReadDomains(std::string_view file) {
    return "cannot read the domain list " + S(file);
}

std::string DomainsNotUtf8(std::string_view file) {
    return "the domain list " + S(file) + " is not UTF-8 text";
}

std::string NoDomains(std::string_view file) {
    return "the domain list " + S(file) + " has no domain";
}

std::string NothingToContinue(std::string_view folder) {
    return "there is no interrupted run to continue in " + S(folder);
}

std::string OtherShardToContinue(std::string_view folder, std::string_view found) {
    return "the interrupted run in " + S(folder) + " is " + S(found) + ", not the one asked for";
}

std::string InterruptedRunWaits(std::string_view folder, std::string_view shard_option) {
    return "an interrupted run waits in " + S(folder) + "run-journal.sqlite: --continue" +
           S(shard_option) + " goes on with it; remove that file to start afresh";
}

std::string CannotMerge(std::string_view why) {
    return "cannot merge: " + S(why);
}

std::string ShardUnfinished(std::string_view shard, std::string_view journal,
                            std::string_view shard_option) {
    return S(shard) + " is unfinished: its journal " + S(journal) + " is still there (--continue " +
           S(shard_option) + " goes on with it)";
}

std::string ShardUnreadable(std::string_view shard, std::string_view why) {
    return S(shard) + " cannot be read: " + S(why);
}

std::string ShardMissing(std::string_view shard, std::string_view record) {
    return S(shard) + " is missing: there is no " + S(record);
}

std::string ShardRecordOfAnother(std::string_view shard, std::string_view record) {
    return S(shard) + " cannot be read: " + S(record) + " is not the record of " + S(shard);
}

std::string ShardRecordDamaged(std::string_view shard) {
    return S(shard) + " cannot be read: part of its record is damaged";
}

std::string ShardVisitedAnothersHost(std::string_view shard, std::string_view host) {
    return S(shard) + " was run on other inputs: it visited " + S(host) + ", another shard's host";
}

std::string ShardMadeOtherVisits(std::string_view shard, std::size_t made, std::size_t planned) {
    return S(shard) + " was run on other inputs: it made " + std::to_string(made) + " of its " +
           std::to_string(planned) + " visits";
}

std::string ShardOtherDomains(std::string_view shard, std::string_view first) {
    return S(shard) + " was run on other inputs: its domains are not " + S(first) + "'s";
}

std::string ShardOtherList(std::string_view shard, std::string_view first) {
    return S(shard) + " was run on other inputs: its good.txt is not " + S(first) + "'s";
}

std::string ListNotTheShards(std::string_view first) {
    return "good.txt is not the list the shards were run with (" + S(first) + " and the others)";
}

std::string ShardsMerged(std::size_t count, std::string_view folder) {
    return std::to_string(count) + " shards merged into " + S(folder);
}

} // namespace quillet::texts

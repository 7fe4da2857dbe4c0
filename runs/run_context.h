// What every run and command works with: its inputs, who it talks to, the
// event loop, the desktop, the list in use and the program's folders.
#pragma once

#include "lists/code_page.h"
#include "lists/proxy_list.h"
#include "lists/string_list.h"
#include "runs/ports.h"
#include "runs/run_inputs.h"
#include "runs/run_results.h"
#include "store/service_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Where the program's files are.
struct Places {
    std::filesystem::path program_dir; // the executable's folder, with result/
    std::filesystem::path work_dir;    // good.txt, bad.txt and Sound.wav
    // A shard's folder in result/, where the shard writes.
    std::string shard_folder = {};

    // <program folder>/result, or the shard's folder in it.
    std::filesystem::path result_dir() const {
        return shard_folder.empty() ? program_dir / "result"
                                    : program_dir / "result" / shard_folder;
    }
};

// The program's fixed waits. Tests make them short.
struct RunLimits {
    // The longest wait for a page that never finishes, where the pause is
    // shorter.
    std::int32_t page_wait = 30'000;
    // How long the completion sound may play.
    std::int32_t sound = 5'000;
    // How long a loaded page may take to be read for the domain.
    std::int32_t page_read = 2'000;
};

// Who a run's commands talk to.
struct RunViews {
    Dialogs& dialogs;
    RunDisplay& display;
    LaneHost& lanes;
};

struct RunContext {
    RunInputs& inputs;
    Dialogs& dialogs;
    RunDisplay& display;
    LaneHost& lanes;
    EventLoop& loop;
    Desktop& desktop;
    // The templates in use: good.txt, or bad.txt in manual mode, read again
    // when the mode switches and when a multi-site run ends.
    StringList& list_in_use;
    Places places;
    const CodePage& code_page;
    RunLimits limits;
    // What became of each service across runs.
    ServiceRecord& services;
    // Seconds since 1970 now, for the history's times.
    std::function<std::int64_t()> wall_clock;
    // The progress line shows what runs now, or the list in use.
    std::function<void()> show_progress;
    // A run began or ended: the buttons that start and stop runs follow.
    std::function<void()> activity_changed;
    // "Прогон прерван: …" while an interrupted run waits to be continued.
    std::u16string interrupted_run;
    // Pages a run loads are pictured into result/thumbs/ (the window's runs;
    // a command-line run with --thumbnails).
    bool thumbnails = false;
    // Returns once the pictures asked for a folder of thumbs/ are on disk,
    // or given up: a domain's report names the ones that are there.
    std::function<void(const std::filesystem::path&)> await_thumbnails =
        [](const std::filesystem::path&) {};

    // The proxies the lanes go through: proxies.txt of the working folder,
    // or the file the command line names.
    std::optional<std::filesystem::path> proxies_file = {};

    std::filesystem::path result_dir() const { return places.result_dir(); }
    // The proxies of the list, read when a run starts: none without one. A
    // line that does not read throws, naming it.
    std::vector<Proxy> Proxies() const;
    std::string result_folder_uri() const;
    // Replaces `list` with the list file `name` of the working folder.
    void LoadList(StringList& list, const char* name) const;
    // The link lists of `domain`, as the window's switches choose them.
    void WriteLinkLists(const StringList& templates, const std::u16string& domain) const;
    // The pause field's seconds, for an estimate of the time left: 0 while
    // the field holds no number.
    double PauseSecondsForEstimate() const;
    // What a visit for `domain` looks for on its page: the domain's forms;
    // and where its picture goes, when pages are pictured.
    PageQuestion PageQuestionFor(const std::u16string& domain, const Visit& visit) const;
    // A run starts on `domain`: its pictures of an earlier run go.
    void ClearThumbnails(const std::u16string& domain) const;
    // The run over `domains` has ended: its report page is offered, the
    // domain's own for one domain, services.html for more; none where it
    // was not written.
    void OfferReport(const std::vector<std::u16string>& domains) const;
    // What a run's visits leave in result/, written as the runs write them.
    RunResults Results() const;
    // The visits `results` tallied into the services' history (see
    // RunResults::RecordServices), with good.txt of the working folder.
    void RecordServices(RunResults& results, const std::vector<std::u16string>& domains) const;
    // "good.txt: 312 сервисов, 41 не работают": the list in use, and how
    // many of its services have stopped working.
    std::u16string ListInUse() const;
    // Of good.txt's bytes now ("" where it cannot be read).
    std::string ListFingerprint() const;
};

} // namespace quillet

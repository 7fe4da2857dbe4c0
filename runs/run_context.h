// What every run and command works with: the window's controls, the event
// loop, the desktop, the lists and the program's folders.
#pragma once

#include "lists/code_page.h"
#include "runs/ports.h"
#include "runs/run_state.h"
#include "runs/service_history.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

struct RunContext {
    RunFields& fields;
    Dialogs& dialogs;
    RunDisplay& display;
    LaneHost& lanes;
    EventLoop& loop;
    Desktop& desktop;
    RunState& state;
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

    std::filesystem::path result_dir() const { return places.result_dir(); }
    std::string result_folder_uri() const;
    // Replaces `list` with the list file `name` of the working folder.
    void LoadList(StringList& list, const char* name) const;
    // The link lists of `domain`, as the window's switches choose them.
    void WriteLinkLists(const StringList& templates, const std::u16string& domain) const;
    // The pause field's seconds, for an estimate of the time left: 0 while
    // the field holds no number.
    double PauseSecondsForEstimate() const;
    // What a visit for `domain` looks for on its page: the domain's forms.
    PageQuestion PageQuestionFor(const std::u16string& domain) const;
    // A run's visits into the services' history: services.csv, then
    // good-working.txt. Throws the create error of a file it cannot write.
    void RecordServices(const ServiceTally& tally) const;
    // "good.txt: 312 сервисов, 41 не работают": the list in use, and how
    // many of its services have stopped working.
    std::u16string ListInUse() const;
    // Of good.txt's bytes now ("" where it cannot be read).
    std::string ListFingerprint() const;
};

} // namespace quillet

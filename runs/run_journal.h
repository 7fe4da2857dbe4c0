// A multi-site run kept on disk while it goes on, so that it can be
// continued after the program was closed, killed or the machine went down:
// result/run-journal.txt, brought up to date at the end of every visit.
#pragma once

#include "lists/error.h"
#include "lists/file_descriptor.h"
#include "lists/string_list.h"
#include "runs/visit.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// What an interrupted run had done.
struct SavedRun {
    std::vector<std::u16string> domains;
    StringList templates; // the list as the run began
    std::size_t lanes = 1;
    std::u16string pause;         // the pause field's text as the run began
    std::string list_fingerprint; // of good.txt's bytes as the run began
    std::vector<Visit> visits;    // those that ended, in the order they did

    // "Прогон прерван: 37 из 100 доменов, осталось 2 512 посещений"
    std::u16string Summary() const;
    // Visits still to make: first tries not done, and second tries owed.
    std::size_t VisitsLeft() const;
};

// A journal that cannot be read as one: its reason, for the user.
class DamagedJournal : public Error {
public:
    using Error::Error;
};

// The fingerprint of a list's bytes: whether it changed since a run began.
std::string ListFingerprint(std::string_view bytes);

class RunJournal {
public:
    static std::filesystem::path File(const std::filesystem::path& result_dir);

    // The run the journal in `result_dir` holds; nothing where there is
    // none. Throws DamagedJournal for one that is truncated in its head,
    // garbled, of another version or naming a domain no file may be named
    // after. A last line cut short (the moment the program died) is no
    // damage: that visit was not done.
    static std::optional<SavedRun> Load(const std::filesystem::path& result_dir);
    // A damaged journal goes aside (run-journal.damaged.txt), not away.
    static void PutAside(const std::filesystem::path& result_dir);
    static void Remove(const std::filesystem::path& result_dir);

    // A new run's journal, replacing any earlier one; its head is written
    // whole or not at all. Throws the create error.
    void Begin(const std::filesystem::path& result_dir, const SavedRun& run);
    // Goes on with the journal of a run being continued.
    void Reopen(const std::filesystem::path& result_dir);
    // One more visit that ended, flushed to disk before this returns.
    // Throws the create error; the journal is then closed.
    void Append(const Visit& visit);
    void Close() { file_.close(); }

private:
    void Open(const std::filesystem::path& file);

    FileDescriptor file_;
    std::filesystem::path path_;
};

} // namespace quillet

// An ordered list of text lines, as the service lists are held in memory.
#pragma once

#include "lists/code_page.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet {

class StringList {
public:
    StringList() = default;
    StringList(std::initializer_list<std::u16string> lines) : lines_(lines) {}
    StringList(const StringList&) = default;
    StringList& operator=(const StringList&) = default;
    // A list moved from is empty, and changed.
    StringList(StringList&& other) noexcept
        : lines_(std::move(other.lines_)), generation_(other.generation_) {
        other.lines_.clear();
        other.Changed();
    }
    StringList& operator=(StringList&& other) noexcept {
        lines_ = std::move(other.lines_);
        generation_ = other.generation_;
        other.lines_.clear();
        other.Changed();
        return *this;
    }

    // Replaces the whole content with the lines of a text file. A byte-order
    // mark picks UTF-8 (strict), UTF-16 LE or BE; a file without one is read
    // in `code_page`. Lines end at CR LF, CR or LF; a NUL ends the text.
    // Throws the open error or the decoding error and then leaves the list as
    // it was.
    void LoadFromFile(const std::filesystem::path& file, const CodePage& code_page);

    // The same from a list file's bytes already read.
    void LoadFromBytes(std::string_view bytes, const CodePage& code_page);

    // Replaces the content with the lines of already decoded text, by the
    // same line rules.
    void SetText(std::u16string_view text);

    void Clear() {
        lines_.clear();
        Changed();
    }
    void Add(std::u16string line) {
        lines_.push_back(std::move(line));
        Changed();
    }
    void AddStrings(const StringList& other);

    std::size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    const std::u16string& operator[](std::size_t i) const { return lines_[i]; }

    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    const std::vector<std::u16string>& lines() const { return lines_; }

    // Changes with every change of the lines: who reads the list as it goes
    // (a run) sees that it changed without comparing it.
    std::uint64_t generation() const { return generation_; }

    friend bool operator==(const StringList& a, const StringList& b) {
        return a.lines_ == b.lines_;
    }

private:
    static std::uint64_t NextGeneration();
    void Changed() { generation_ = NextGeneration(); }

    std::vector<std::u16string> lines_;
    std::uint64_t generation_ = NextGeneration();
};

// The bytes of a list file, opened as LoadFromFile opens it (a regular file
// only, never blocking); throws the open error.
std::string ReadListBytes(const std::filesystem::path& file);

} // namespace quillet

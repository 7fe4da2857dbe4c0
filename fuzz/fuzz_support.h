// What the fuzz targets share: turning fuzz bytes into UTF-16 text, a folder
// for the files a target writes, and the plain reference algorithms the
// program's faster ones are checked against.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace quillet::fuzz {

// Stops the run with the input that showed a difference.
[[noreturn]] inline void mismatch(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Text of up to `max_units` code units. Mostly ASCII, so that placeholders,
// signs and digits come up often; a 0xFF byte brings in any code unit.
inline std::u16string consume_text(FuzzedDataProvider& in, std::size_t max_units) {
    std::u16string text;
    while (text.size() < max_units && in.remaining_bytes() > 0) {
        const auto b = in.ConsumeIntegral<unsigned char>();
        if (b == 0xFE)
            break; // ends this text
        if (b == 0xFF)
            text.push_back(in.ConsumeIntegral<char16_t>());
        else
            text.push_back(static_cast<char16_t>(b));
    }
    return text;
}

// A folder of the process's own, removed at exit.
inline const std::filesystem::path& scratch_folder() {
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "quillet-fuzz-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

// Lines of a text by the list rules, done the plain way: the text ends at the
// first NUL; CR LF, CR and LF end a line; a last line without an end counts
// when it is not empty.
inline std::vector<std::u16string> reference_lines(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    std::vector<std::u16string> lines;
    std::u16string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line.push_back(text[i]);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Every occurrence of `pattern` replaced, scanning left to right one unit at
// a time; `same` compares two code units.
template <typename Same>
std::u16string reference_replace(std::u16string_view text, std::u16string_view pattern,
                                 std::u16string_view replacement, Same same) {
    if (pattern.empty())
        return std::u16string(text);
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool match = i + pattern.size() <= text.size();
        for (std::size_t k = 0; match && k < pattern.size(); ++k)
            match = same(text[i + k], pattern[k]);
        if (match) {
            out += replacement;
            i += pattern.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace quillet::fuzz

// A list file's bytes cut into its lines the way StringList::LoadFromFile
// cuts its text, each line with its own line end: chosen lines can then be
// written back exactly as they stood.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct RawLines {
    std::string mark;               // the byte-order mark, if any
    std::vector<std::string> lines; // each with its line end (CR LF, CR, LF or none)
    std::string rest;               // from a NUL on (or an odd byte of UTF-16): not lines
};

// Line `i` is the bytes of LoadFromFile's line `i`. Works in code units: a
// byte, or two after a UTF-16 mark. CR, LF and NUL are single code units in
// every character set a list may be in (the locale's are ASCII-compatible).
RawLines SplitRawLines(std::string_view bytes);

} // namespace quillet

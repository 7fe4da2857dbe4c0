/*
 * Cuts a list file's bytes into mark, lines and rest in one pass, copying each stretch unchanged,
 * so the three joined in order give back the input. The mark sets the scan's unit size and byte
 * order.
 */
#include "lists/raw_lines.h"

namespace quillet {

RawLines SplitRawLines(std::string_view bytes) {
    RawLines raw;
    std::size_t unit = 1;
    bool big_endian = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.mark = bytes.substr(0, 3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        raw.mark = bytes.substr(0, 2);
        unit = 2;
        big_endian = bytes[0] == '\xFE';
    }
    std::size_t at = raw.mark.size();
    // Rounded down to whole units, so code() never reads past the end: seven bytes with a UTF-16
    // mark give 2 + 5 / 2 * 2 = 6, and the seventh falls to the rest.
    const std::size_t end = at + (bytes.size() - at) / unit * unit;
    const auto code = [&](std::size_t pos) -> unsigned {
        if (unit == 1)
            return static_cast<unsigned char>(bytes[pos]);
        const auto b0 = static_cast<unsigned char>(bytes[pos]);
        const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
        return big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    std::size_t line_start = at;
    while (at < end) {
        const unsigned c = code(at);
        // Breaks before stepping over the NUL, so the rest begins with it.
        if (c == 0)
            break;
        at += unit;
        if (c != '\r' && c != '\n')
            continue;
        if (c == '\r' && at < end && code(at) == '\n')
            at += unit;
        raw.lines.emplace_back(bytes.substr(line_start, at - line_start));
        line_start = at;
    }
    // A last line without a line end counts; nothing after the last line
    // end is no empty line.
    if (at > line_start)
        raw.lines.emplace_back(bytes.substr(line_start, at - line_start));
    raw.rest = bytes.substr(at);
    return raw;
}

} // namespace quillet

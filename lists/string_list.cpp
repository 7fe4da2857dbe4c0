#include "lists/string_list.h"

#include <atomic>

#include "base/file_descriptor.h"
#include "base/file_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace quillet {

namespace {

// Cuts decoded text into lines as it arrives, block by block. A CR at the end
// of one block and an LF at the start of the next are one line end.
class LineSplitter {
public:
    explicit LineSplitter(std::vector<std::u16string>& lines) : lines_(lines) {}

    void feed(std::u16string_view text) {
        std::size_t pos = 0;
        while (!stopped_ && pos < text.size()) {
            if (after_cr_ && text[pos] == u'\n') {
                after_cr_ = false;
                ++pos;
                continue;
            }
            after_cr_ = false;
            const std::size_t stop = text.find_first_of(std::u16string_view(u"\r\n\0", 3), pos);
            if (stop == std::u16string_view::npos) {
                line_.append(text.substr(pos));
                return;
            }
            line_.append(text.substr(pos, stop - pos));
            if (text[stop] == u'\0') {
                stopped_ = true;
                break;
            }
            lines_.push_back(std::move(line_));
            line_.clear();
            after_cr_ = text[stop] == u'\r';
            pos = stop + 1;
        }
    }

    // A last line without a line end still counts; a line end at the very
    // end of the text adds no empty line.
    void finish() {
        if (!line_.empty())
            lines_.push_back(std::move(line_));
        line_.clear();
    }

    bool stopped() const { return stopped_; }

private:
    std::vector<std::u16string>& lines_;
    std::u16string line_;
    bool after_cr_ = false;
    bool stopped_ = false;
};

enum class Encoding { CodePage, Utf8, Utf16LE, Utf16BE };

Encoding detect(std::string_view head, std::size_t& mark_size) {
    auto starts = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
    if (starts("\xEF\xBB\xBF")) {
        mark_size = 3;
        return Encoding::Utf8;
    }
    mark_size = 2;
    if (starts("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (starts("\xFE\xFF"))
        return Encoding::Utf16BE;
    mark_size = 0;
    return Encoding::CodePage;
}

// Two bytes a code unit in the marked order, without further checks.
std::size_t decode_utf16(std::string_view bytes, bool big_endian, std::u16string& out) {
    const std::size_t units = bytes.size() / 2;
    const std::size_t old_size = out.size();
    out.resize(old_size + units);
    for (std::size_t i = 0; i < units; ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[old_size + i] =
            big_endian ? static_cast<char16_t>(b0 << 8 | b1) : static_cast<char16_t>(b1 << 8 | b0);
    }
    return units * 2;
}

// Where the bytes of a list come from: `read(to, size)` gives up to `size`
// bytes, 0 at the end.
using ByteSource = std::function<std::size_t(char* to, std::size_t size)>;

// Reads into `buffer` after the `kept` bytes already there; returns the new
// fill, which equals `kept` at the end of the file.
std::size_t refill(const ByteSource& source, std::vector<char>& buffer, std::size_t kept) {
    std::size_t fill = kept;
    while (fill < buffer.size()) {
        const std::size_t got = source(buffer.data() + fill, buffer.size() - fill);
        if (got == 0)
            break;
        fill += got;
    }
    return fill;
}

ByteSource file_source(int fd, const std::filesystem::path& file) {
    return [fd, file](char* to, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(fd, to, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw open_error(file, errno);
        }
    };
}

// Opens a list for reading. Only a regular file is a list: a FIFO would block
// the open (and every read) until some writer came, a device or a socket
// never ends. O_NONBLOCK makes the open itself return at once.
FileDescriptor open_regular_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        throw open_error(file, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw open_error(file, errno);
    if (!S_ISREG(st.st_mode))
        throw open_error(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return fd;
}

// The lines of a list's bytes: read and decoded in blocks rather than whole,
// so that the bytes and their decoded text are never held in full beside the
// lines.
std::vector<std::u16string> decode_lines(const ByteSource& source, const CodePage& code_page) {
    constexpr std::size_t kBlock = 256 * 1024;
    std::vector<char> buffer(kBlock);
    std::size_t fill = refill(source, buffer, 0);
    std::size_t mark = 0;
    const Encoding encoding = detect(std::string_view(buffer.data(), fill), mark);
    if ((encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) && fill == 3)
        throw_decoding_error(); // a mark followed by a single byte

    std::vector<std::u16string> lines;
    LineSplitter splitter(lines);
    std::u16string text;
    std::size_t start = mark;
    code_page.reset_decoder();
    for (;;) {
        const bool at_end = fill < buffer.size();
        const std::string_view bytes(buffer.data() + start, fill - start);
        text.clear();
        std::size_t used = 0;
        switch (encoding) {
        case Encoding::CodePage:
            used = code_page.decode_some(bytes, at_end, text);
            break;
        case Encoding::Utf8:
            used = decode_utf8_strict(bytes, at_end, text);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            // An odd last byte is ignored.
            used = at_end ? bytes.size() : decode_utf16(bytes, encoding == Encoding::Utf16BE, text);
            if (at_end)
                decode_utf16(bytes, encoding == Encoding::Utf16BE, text);
            break;
        }
        splitter.feed(text);
        // Text after a NUL is dropped, but strict UTF-8 is still checked to
        // the end of the file.
        if (at_end || (splitter.stopped() && encoding != Encoding::Utf8))
            break;
        const std::size_t kept = fill - start - used;
        std::memmove(buffer.data(), buffer.data() + start + used, kept);
        start = 0;
        fill = refill(source, buffer, kept);
    }
    splitter.finish();
    return lines;
}

} // namespace

void StringList::LoadFromFile(const std::filesystem::path& file, const CodePage& code_page) {
    const FileDescriptor fd = open_regular_file(file);
    lines_ = decode_lines(file_source(fd.get(), file), code_page);
    Changed();
}

void StringList::LoadFromBytes(std::string_view bytes, const CodePage& code_page) {
    lines_ = decode_lines(
        [&bytes](char* to, std::size_t size) {
            const std::size_t n = std::min(size, bytes.size());
            std::memcpy(to, bytes.data(), n);
            bytes.remove_prefix(n);
            return n;
        },
        code_page);
    Changed();
}

std::uint64_t StringList::NextGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::string ReadListBytes(const std::filesystem::path& file) {
    const FileDescriptor fd = open_regular_file(file);
    const ByteSource source = file_source(fd.get(), file);
    std::string bytes;
    char block[64 * 1024];
    while (const std::size_t got = source(block, sizeof block))
        bytes.append(block, got);
    return bytes;
}

void StringList::SetText(std::u16string_view text) {
    std::vector<std::u16string> lines;
    LineSplitter splitter(lines);
    splitter.feed(text);
    splitter.finish();
    lines_ = std::move(lines);
    Changed();
}

void StringList::AddStrings(const StringList& other) {
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
    Changed();
}

} // namespace quillet

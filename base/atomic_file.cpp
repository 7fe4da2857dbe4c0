#include "base/atomic_file.h"

#include "base/file_descriptor.h"
#include "base/file_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quillet {

namespace {

// The process's umask, read without changing it: umask(2) can only be read
// by setting it, and the browser engine's threads create files meanwhile.
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

// The permission bits the replacement gets: those of the file it replaces,
// else those of any new file. A symbolic link is itself replaced, never
// followed. A file the user made read-only is refused, as an exclusive open
// of it would be.
mode_t replacement_mode(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0666 & ~process_umask();
    if ((st.st_mode & 0222) == 0)
        throw create_error(file, EACCES);
    if (::access(file.c_str(), W_OK) != 0)
        throw create_error(file, errno);
    return st.st_mode & 0777;
}

// A hidden name beside the final one and no longer than it, so that a name
// that is legal for the file is legal for its draft too.
std::string temp_name_pattern(const std::string& name) {
    constexpr std::string_view kUnique = "XXXXXX";
    if (name.size() < kUnique.size() + 1)
        return "." + std::string(kUnique);
    std::size_t keep = name.size() - kUnique.size() - 1;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 character
    return "." + name.substr(0, keep) + std::string(kUnique);
}

class TempFile {
public:
    TempFile(const std::filesystem::path& folder, const std::string& name)
        : path_((folder / temp_name_pattern(name)).string()),
          fd_(::mkostemp(path_.data(), O_CLOEXEC)) {
        if (!fd_.valid())
            path_.clear();
    }
    ~TempFile() {
        fd_.close();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool valid() const { return fd_.valid(); }

    // Writes all, flushes and closes; false with errno set on failure.
    bool write_all(std::string_view bytes, mode_t mode) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0)
            return false;
        return fd_.close();
    }

    bool rename_to(const std::string& file) {
        if (::rename(path_.c_str(), file.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::string path_; // made first: the descriptor is opened on it
    FileDescriptor fd_;
};

} // namespace

bool FlushFolder(const std::filesystem::path& folder) {
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot sync a folder says EINVAL: nothing more to do.
    return dir.valid() && (::fsync(dir.get()) == 0 || errno == EINVAL);
}

bool FlushFile(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0 &&
           FlushFolder(file.has_parent_path() ? file.parent_path() : ".");
}

void ReplaceFile(const std::filesystem::path& folder, const std::string& name,
                 std::string_view bytes) {
    const std::string file = folder.string() + "/" + name;
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw create_error(file, EINVAL);
    const mode_t mode = replacement_mode(file);
    TempFile temp(folder, name);
    if (!temp.valid())
        throw create_error(file, errno);
    if (!temp.write_all(bytes, mode) || !temp.rename_to(file) || !FlushFolder(folder))
        throw create_error(file, errno);
}

} // namespace quillet

#include "lists/atomic_file.h"

#include "lists/file_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quillet {

namespace {

// The mode an ordinary new file gets: 0666 less the process's umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class TempFile {
public:
    TempFile(const std::filesystem::path& folder, const std::string& name) {
        std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0)
            path_ = pattern;
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }

    // Writes all, flushes and closes; false with errno set on failure.
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fchmod(fd_, new_file_mode()) != 0 || ::fsync(fd_) != 0)
            return false;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    bool rename_to(const std::string& file) {
        if (::rename(path_.c_str(), file.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace

void ReplaceFile(const std::filesystem::path& folder, const std::string& name,
                 std::string_view bytes) {
    const std::string file = folder.string() + "/" + name;
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw create_error(file, EINVAL);
    TempFile temp(folder, name);
    if (temp.fd() < 0)
        throw create_error(file, errno);
    if (!temp.write_all(bytes) || !temp.rename_to(file))
        throw create_error(file, errno);
}

} // namespace quillet

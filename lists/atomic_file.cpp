#include "lists/atomic_file.h"

#include "lists/file_descriptor.h"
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
    TempFile(const std::filesystem::path& folder, const std::string& name)
        : path_((folder / ("." + name + ".XXXXXX")).string()),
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
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fchmod(fd_.get(), new_file_mode()) != 0 || ::fsync(fd_.get()) != 0)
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

void ReplaceFile(const std::filesystem::path& folder, const std::string& name,
                 std::string_view bytes) {
    const std::string file = folder.string() + "/" + name;
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw create_error(file, EINVAL);
    TempFile temp(folder, name);
    if (!temp.valid())
        throw create_error(file, errno);
    if (!temp.write_all(bytes) || !temp.rename_to(file))
        throw create_error(file, errno);
}

} // namespace quillet

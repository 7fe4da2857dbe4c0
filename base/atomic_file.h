// Replacing a file so that readers see the old content or the new, never half.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillet {

// Writes `bytes` as `name` in `folder`: first beside it, flushed to disk, then
// renamed over it, and the folder flushed so that the new name survives a
// power cut. Fails with the create error of the file; nothing is left
// behind then. A name that is not a plain file name (it holds '/' or NUL, or
// is "." or "..") fails with EINVAL: nothing is ever written outside `folder`.
// The new file keeps the permission bits of the one it replaces; a symbolic
// link at the name is replaced, not followed; a read-only file is refused
// with EACCES.
void ReplaceFile(const std::filesystem::path& folder, const std::string& name,
                 std::string_view bytes);

// A file written by other means (a database) onto the disk itself, its
// folder after it; false with errno set where it could not be.
bool FlushFile(const std::filesystem::path& file);
// A folder's own data onto the disk: until then a power cut can bring back
// a name renamed in it, or lose a new one.
bool FlushFolder(const std::filesystem::path& folder);

} // namespace quillet

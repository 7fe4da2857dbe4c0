// result/thumbs/<domain>/: a picture of each page a run loaded for the
// domain, named by the service's place in the list and the try.
#pragma once

#include "engine/visit.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillet {

// "12-1.jpg": the picture of the 12th service's first try (counted from 1).
std::string ThumbnailName(const Visit& visit);

// result/thumbs/<domain>, or none for a domain that cannot be a folder's
// name (".", "..", a slash or a NUL in it): its visits get no pictures.
std::optional<std::filesystem::path> ThumbnailFolder(const std::filesystem::path& result_dir,
                                                     const std::u16string& domain);

// Where the picture of `visit` goes; "" where there is no folder for it.
std::string ThumbnailFile(const std::filesystem::path& result_dir, const std::u16string& domain,
                          const Visit& visit);

// The domain's pictures of an earlier run go: a run starting on the domain
// leaves only its own. Failing to remove them is no error: the report
// names only what this run took.
void ClearThumbnails(const std::filesystem::path& result_dir, const std::u16string& domain);

} // namespace quillet

/*
 * Decides where a visit's picture lies and clears a domain's pictures. The other functions get the
 * path from ThumbnailFolder, so a domain it refuses has no file path and nothing to delete.
 */
#include "reports/thumbnails.h"

#include "base/utf.h"

#include <system_error>

namespace quillet {

std::string ThumbnailName(const Visit& visit) {
    return std::to_string(visit.service + 1) + '-' + std::to_string(visit.attempt) + ".jpg";
}

std::optional<std::filesystem::path> ThumbnailFolder(const std::filesystem::path& result_dir,
                                                     const std::u16string& domain) {
    const std::string name = to_utf8(domain);
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end at the
    // slash. Refusing ".." also keeps ClearThumbnails from deleting the result folder itself.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return result_dir / "thumbs" / name;
}

std::string ThumbnailFile(const std::filesystem::path& result_dir, const std::u16string& domain,
                          const Visit& visit) {
    const auto folder = ThumbnailFolder(result_dir, domain);
    return folder ? (*folder / ThumbnailName(visit)).string() : std::string();
}

void ClearThumbnails(const std::filesystem::path& result_dir, const std::u16string& domain) {
    const auto folder = ThumbnailFolder(result_dir, domain);
    if (!folder)
        return;
    // With an error_code, remove_all reports failure through it instead of throwing a filesystem
    // error.
    std::error_code ignored;
    // Not followed: a link in its place goes, not what it points to.
    std::filesystem::remove_all(*folder, ignored);
}

} // namespace quillet

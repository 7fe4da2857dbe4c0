#include "app/pictures.h"

#include "engine/pause.h"
#include "webkit/thumbnail_writer.h"

namespace quillet {

std::function<void(const std::filesystem::path& folder)> AwaitPictures(EventLoop& loop) {
    return [&loop](const std::filesystem::path& folder) {
        PauseUntil(ThumbnailWriter::kWait, loop,
                   [&] { return !ThumbnailWriter::Shared().Owes(folder); });
    };
}

} // namespace quillet

// The wait for a folder's pictures, as both the window and the run without
// it wait: the lanes pause, the loop goes on, until the writer owes the
// folder nothing or its wait is over.
#pragma once

#include "engine/event_loop.h"

#include <filesystem>
#include <functional>

namespace quillet {

std::function<void(const std::filesystem::path& folder)> AwaitPictures(EventLoop& loop);

} // namespace quillet

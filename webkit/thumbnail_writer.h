// Frames of pages made small, read for their look and written as JPEG
// files on a thread of their own: the loop that drives the browsers never
// waits for a scaler or an encoder.
#pragma once

#include "browser/browser.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _cairo_surface cairo_surface_t;

namespace quillet {

// `page` scaled to `width` pixels wide (and no taller than it is wide
// times 1.25, the rest cut off below), on white, as a JPEG of at most
// `max_bytes` where a lower quality gets it there; "" where it cannot be
// encoded.
std::string ThumbnailJpeg(cairo_surface_t* page, int width, std::size_t max_bytes);

class ThumbnailWriter {
public:
    // The program's one writer.
    static ThumbnailWriter& Shared();

    ThumbnailWriter();
    ~ThumbnailWriter();
    ThumbnailWriter(const ThumbnailWriter&) = delete;
    ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;

    // A picture for `file` is on its way: it is owed until it is written,
    // or given up with Forget().
    void Expect(const std::string& file);
    void Forget(const std::string& file);
    // What a frame looked like, told on the main loop's thread once the
    // writer is through with it; none where it could not be read or was
    // dropped.
    using Looked = std::function<void(const std::optional<PageLook>&)>;
    // Takes `page` (a reference of its own) and returns at once. The
    // writer makes it kPictureWidth pixels wide, reads its look from that,
    // and where `file` is not "", writes it there as a JPEG, its folder
    // made as needed; then `looked` is called. A file that cannot be
    // written is passed over: a picture is not worth a run. While the
    // writer is far behind, a frame is dropped rather than held.
    void Take(cairo_surface_t* page, const std::string& file, Looked looked);
    // Calls `looked` with `look` from the main loop, as Take does: never
    // from inside the caller.
    static void TellLater(Looked looked, const std::optional<PageLook>& look);
    // Some picture for a file in `folder` is owed. Each one settled wakes
    // the main loop, so that a wait for this ends as soon as it holds.
    bool Owes(const std::filesystem::path& folder) const;

    // How long a run waits for a domain's last pictures before it writes
    // the domain's report without them, in milliseconds.
    static constexpr std::int32_t kWait = 5'000;

    // Pictures handed over and not written yet, at most.
    static constexpr std::size_t kMostWaiting = 32;

private:
    struct Job {
        cairo_surface_t* page = nullptr;
        std::string file;
        Looked looked;
        std::optional<PageLook> look = {};
    };
    void Work(std::stop_token stop);
    // Reads the job's frame for its look and writes its picture.
    static void Do(Job& job);
    // Called with the lock held.
    void Settle(const std::string& file);

    mutable std::mutex mutex_;
    std::map<std::string, int> owed_; // by file; counted, as a file may be asked twice
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_; // last: it starts once the rest is in place
};

} // namespace quillet

// Pictures of pages made small and written as JPEG files on a thread of
// their own: the loop that drives the browsers never waits for an encoder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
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

    // Takes `page` (a reference of its own) to be written to `file`, its
    // folder made as needed, and returns at once. A file that cannot be
    // written is passed over: a picture is not worth a run. While the
    // writer is far behind, a picture is dropped rather than held.
    void Write(cairo_surface_t* page, std::string file);
    // Returns once every picture handed over so far is written or passed
    // over.
    void Flush();

    // Pictures handed over and not written yet, at most.
    static constexpr std::size_t kMostWaiting = 32;

private:
    struct Job {
        cairo_surface_t* page = nullptr;
        std::string file;
    };
    void Work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::jthread thread_; // last: it starts once the rest is in place
};

} // namespace quillet

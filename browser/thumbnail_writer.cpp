#include "browser/thumbnail_writer.h"

#include "lists/atomic_file.h"
#include "lists/error.h"
#include "runs/thumbnails.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace quillet {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The pixels of an opaque ARGB32 surface as a pixbuf's RGB rows.
std::unique_ptr<GdkPixbuf, ObjectDeleter> Rgb(cairo_surface_t* image) {
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    std::unique_ptr<GdkPixbuf, ObjectDeleter> rgb(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!rgb)
        return rgb;
    cairo_surface_flush(image);
    const unsigned char* from = cairo_image_surface_get_data(image);
    const int from_stride = cairo_image_surface_get_stride(image);
    guchar* to = gdk_pixbuf_get_pixels(rgb.get());
    const int to_stride = gdk_pixbuf_get_rowstride(rgb.get());
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(from + y * from_stride);
        guchar* out = to + y * to_stride;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t pixel = in[x]; // opaque: no alpha to undo
            out[3 * x] = static_cast<guchar>(pixel >> 16);
            out[3 * x + 1] = static_cast<guchar>(pixel >> 8);
            out[3 * x + 2] = static_cast<guchar>(pixel);
        }
    }
    return rgb;
}

} // namespace

std::string ThumbnailJpeg(cairo_surface_t* page, int width, std::size_t max_bytes) {
    if (!page || cairo_surface_status(page) != CAIRO_STATUS_SUCCESS)
        return {};
    // The snapshot may be any kind of surface: its size comes from drawing
    // it, not from asking it.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    {
        Surface probe(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
        cairo_t* cr = cairo_create(probe.get());
        cairo_set_source_surface(cr, page, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_recording_surface_ink_extents(probe.get(), &x1, &y1, &x2, &y2);
    }
    const double page_width = x2 - x1, page_height = y2 - y1;
    if (page_width < 1 || page_height < 1 || width < 1)
        return {};
    const double scale = width / page_width;
    const int height = std::clamp(static_cast<int>(page_height * scale + 0.5), 1, width * 5 / 4);
    Surface small(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(small.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, page, -x1, -y1);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (cairo_surface_status(small.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    const auto rgb = Rgb(small.get());
    if (!rgb)
        return {};
    std::string best;
    for (const char* quality : {"80", "65", "50", "35", "20"}) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (!gdk_pixbuf_save_to_buffer(rgb.get(), &buffer, &size, "jpeg", nullptr, "quality",
                                       quality, nullptr))
            return {};
        best.assign(buffer, size);
        g_free(buffer);
        if (best.size() <= max_bytes)
            break;
    }
    return best;
}

ThumbnailWriter& ThumbnailWriter::Shared() {
    static ThumbnailWriter writer;
    return writer;
}

ThumbnailWriter::ThumbnailWriter() : thread_([this](std::stop_token stop) { Work(stop); }) {}

ThumbnailWriter::~ThumbnailWriter() {
    thread_.request_stop();
    thread_.join();
    for (const Job& job : jobs_)
        cairo_surface_destroy(job.page);
}

void ThumbnailWriter::Expect(const std::string& file) {
    const std::lock_guard lock(mutex_);
    ++owed_[file];
}

void ThumbnailWriter::Settle(const std::string& file) {
    if (const auto it = owed_.find(file); it != owed_.end() && --it->second <= 0)
        owed_.erase(it);
    g_main_context_wakeup(nullptr);
}

void ThumbnailWriter::Forget(const std::string& file) {
    const std::lock_guard lock(mutex_);
    Settle(file);
}

void ThumbnailWriter::Write(cairo_surface_t* page, const std::string& file) {
    {
        const std::lock_guard lock(mutex_);
        if (jobs_.size() >= kMostWaiting)
            return Settle(file);
        jobs_.push_back({cairo_surface_reference(page), file});
    }
    wake_.notify_one();
}

bool ThumbnailWriter::Owes(const std::filesystem::path& folder) const {
    const std::string prefix = (folder / "").string();
    const std::lock_guard lock(mutex_);
    const auto it = owed_.lower_bound(prefix);
    return it != owed_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void ThumbnailWriter::Work(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); }))
                return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        const Surface page(job.page);
        const std::string jpeg = ThumbnailJpeg(page.get(), kThumbnailWidth, 20 * 1024);
        if (!jpeg.empty()) {
            const std::filesystem::path file(job.file);
            std::error_code ignored;
            std::filesystem::create_directories(file.parent_path(), ignored);
            try {
                ReplaceFile(file.parent_path(), file.filename().string(), jpeg);
            } catch (const Error&) {
                // A full disk or a folder taken away: the card goes without it.
            }
        }
        const std::lock_guard lock(mutex_);
        Settle(job.file);
    }
}

} // namespace quillet

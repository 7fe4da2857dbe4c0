/*
 * Turns cairo surfaces of pages into small JPEG files on a background thread, and counts the files
 * still to come. A file is announced with Expect, then handed over through Write or given up
 * through Forget; without one of these its count never falls. Work takes the queued jobs in order,
 * encodes each with ThumbnailJpeg and settles its count at the end, and Owes reads those counts
 * for a folder. One mutex guards both queue and counts.
 */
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
#include <vector>

namespace quillet {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The page as an image surface: the snapshot is one already; any other
// kind is drawn into one, its size found by drawing it.
Surface AsImage(cairo_surface_t* page) {
    // These two formats hold a pixel in 32 bits, which Shrunk relies on. The surface is shared by
    // an added reference, so the caller's own is untouched.
    if (cairo_surface_get_type(page) == CAIRO_SURFACE_TYPE_IMAGE &&
        (cairo_image_surface_get_format(page) == CAIRO_FORMAT_ARGB32 ||
         cairo_image_surface_get_format(page) == CAIRO_FORMAT_RGB24))
        return Surface(cairo_surface_reference(page));
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    {
        // Without extents the recording is unbounded, so its ink extents give the page's own
        // origin and size.
        Surface probe(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
        cairo_t* cr = cairo_create(probe.get());
        cairo_set_source_surface(cr, page, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_recording_surface_ink_extents(probe.get(), &x1, &y1, &x2, &y2);
    }
    const int w = static_cast<int>(x2 - x1), h = static_cast<int>(y2 - y1);
    if (w < 1 || h < 1)
        return nullptr;
    Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(image.get());
    cairo_set_source_surface(cr, page, -x1, -y1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

// `image` made `width` pixels wide by averaging each box of pixels that
// falls on one (every pixel is read once: a picture a page, on the
// writer's thread, while the browsers go on), on white where it is not
// opaque, as a pixbuf's RGB rows; no taller than `most_height`.
std::unique_ptr<GdkPixbuf, ObjectDeleter> Shrunk(cairo_surface_t* image, int width,
                                                 int most_height) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // RGB24 leaves a pixel's top byte undefined, so it must not be read as alpha.
    const bool opaque = cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24;
    if (!data || w < 1 || h < 1 || width < 1)
        return nullptr;
    // Both ways by the same factor: the picture keeps the page's shape.
    const int height =
        std::clamp(static_cast<int>(static_cast<long long>(h) * width / w), 1, most_height);
    std::unique_ptr<GdkPixbuf, ObjectDeleter> rgb(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    if (!rgb)
        return rgb;
    guchar* out = gdk_pixbuf_get_pixels(rgb.get());
    const int out_stride = gdk_pixbuf_get_rowstride(rgb.get());
    // The source columns (and rows) each picture column (and row) averages:
    // from edge i to edge i + 1, at least one.
    const auto edges = [&](int count, int size) {
        // Rows step by w / width too, so those past a height cut to `most_height` are left out,
        // not squeezed in. With 1000 columns made 320 the edges run 0, 3, 6, 9, 12, 15, 18, 21,
        // 25: the eighth picture column averages four, the seven before it three.
        std::vector<int> at(static_cast<std::size_t>(count) + 1);
        for (int i = 0; i <= count; ++i)
            at[i] = std::min(static_cast<int>(static_cast<long long>(i) * w / width), size);
        for (int i = 0; i < count; ++i) {
            at[i] = std::min(at[i], size - 1);
            at[i + 1] = std::max(at[i + 1], at[i] + 1);
        }
        return at;
    };
    const std::vector<int> columns = edges(width, w), rows = edges(height, h);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = rows[y]; sy < rows[y + 1]; ++sy) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + sy * stride);
            std::uint32_t* sum = sums.data();
            for (int x = 0; x < width; ++x, sum += 3) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (int sx = columns[x]; sx < columns[x + 1]; ++sx) {
                    const std::uint32_t pixel = row[sx];
                    // Premultiplied: over white adds what the alpha leaves.
                    const std::uint32_t white = opaque ? 0 : 255 - (pixel >> 24);
                    // Half-transparent red, alpha 128 and red 128, gets 127 of white: 255, 127,
                    // 127.
                    r += ((pixel >> 16) & 0xFF) + white;
                    g += ((pixel >> 8) & 0xFF) + white;
                    b += (pixel & 0xFF) + white;
                }
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
            }
        }
        guchar* line = out + y * out_stride;
        for (int x = 0; x < width; ++x) {
            const auto count =
                static_cast<std::uint32_t>((columns[x + 1] - columns[x]) * (rows[y + 1] - rows[y]));
            // Adding half the count rounds to the nearest: a total of 10 over 4 pixels gives 12 /
            // 4 = 3, not 2.
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = static_cast<guchar>(
                    std::min<std::uint32_t>((sums[3 * x + c] + count / 2) / count, 255));
        }
    }
    return rgb;
}

} // namespace

std::string ThumbnailJpeg(cairo_surface_t* page, int width, std::size_t max_bytes) {
    if (!page || cairo_surface_status(page) != CAIRO_STATUS_SUCCESS)
        return {};
    const Surface image = AsImage(page);
    if (!image)
        return {};
    const auto rgb = Shrunk(image.get(), width, width * 5 / 4);
    if (!rgb)
        return {};
    std::string best;
    // The first quality that fits is kept. `max_bytes` is a goal, not a bound: where even quality
    // 20 is larger, that last JPEG is returned all the same.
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

// The caller holds mutex_. A file expected twice stays owed until settled twice; one that is not
// owed changes no count. The wakeup lets a main loop asleep in the default context go round and
// look again.
void ThumbnailWriter::Settle(const std::string& file) {
    if (const auto it = owed_.find(file); it != owed_.end() && --it->second <= 0)
        owed_.erase(it);
    g_main_context_wakeup(nullptr);
}

void ThumbnailWriter::Forget(const std::string& file) {
    const std::lock_guard lock(mutex_);
    Settle(file);
}

// A full queue drops the new picture and settles it at once, or Owes would go on reporting it. A
// queued job holds its own reference, so the caller may release its surface on return.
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
    // The empty last part adds a separator: "runs/1" becomes "runs/1/", which does not match
    // "runs/10/a.jpg". Paths with the prefix sort together from lower_bound on, so looking at one
    // is enough.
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
            // False only once a stop is requested and the queue is empty: pictures already queued
            // are still written, and the destructor's join waits for them.
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); }))
                return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        // Takes over the job's reference. Encoding and writing run without the lock, so Write and
        // Owes are not held up by them.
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
        // Settled only after the file is replaced, so Owes stays true until then; a picture that
        // came out empty or met an Error is settled too.
        const std::lock_guard lock(mutex_);
        Settle(job.file);
    }
}

} // namespace quillet

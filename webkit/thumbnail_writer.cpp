#include "webkit/thumbnail_writer.h"

#include "base/atomic_file.h"
#include "base/error.h"
#include "browser/browser.h"
#include "browser/page_look.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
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
    if (cairo_surface_get_type(page) == CAIRO_SURFACE_TYPE_IMAGE &&
        (cairo_image_surface_get_format(page) == CAIRO_FORMAT_ARGB32 ||
         cairo_image_surface_get_format(page) == CAIRO_FORMAT_RGB24))
        return Surface(cairo_surface_reference(page));
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    {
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

// The source columns (or rows) that each of `count` picture columns (or
// rows) averages: from begin to end, at least one and all within `size`,
// at the picture's scale `from` / `to` both ways. A picture wider than the
// page repeats its pixels.
struct Box {
    int begin, end;
};
std::vector<Box> Boxes(int count, int size, int from, int to) {
    std::vector<Box> boxes(static_cast<std::size_t>(count));
    const auto edge = [&](int i) {
        return static_cast<int>(std::min<long long>(static_cast<long long>(i) * from / to, size));
    };
    for (int i = 0; i < count; ++i) {
        const int begin = std::min(edge(i), size - 1);
        boxes[i] = {begin, std::max(edge(i + 1), begin + 1)};
    }
    return boxes;
}

// Where alpha, red, green and blue sit in a pixel's bytes: cairo's pixels
// are native-endian words 0xAARRGGBB.
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr int kAlpha = kLittle ? 3 : 0;
constexpr int kRgb[3] = {kLittle ? 2 : 1, kLittle ? 1 : 2, kLittle ? 0 : 3};

// sum[i] += row[i] for `n` bytes; apart, so that the compiler knows the two
// do not overlap and adds whole vectors.
void AddRow(std::uint32_t* __restrict sum, const unsigned char* __restrict row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += row[i];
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
    const std::vector<Box> columns = Boxes(width, w, w, width);
    const std::vector<Box> rows = Boxes(height, h, w, width);
    // Each picture row first sums its source rows byte by byte, a loop the
    // compiler makes wide; then each column's box of those sums.
    const std::size_t row_bytes = static_cast<std::size_t>(columns.back().end) * 4;
    std::vector<std::uint32_t> sums(row_bytes);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = rows[y].begin; sy < rows[y].end; ++sy) {
            AddRow(sums.data(), data + static_cast<std::ptrdiff_t>(sy) * stride, row_bytes);
        }
        guchar* line = out + static_cast<std::ptrdiff_t>(y) * out_stride;
        const std::uint32_t box_rows = static_cast<std::uint32_t>(rows[y].end - rows[y].begin);
        for (int x = 0; x < width; ++x) {
            std::uint32_t channel[4] = {0, 0, 0, 0};
            for (int sx = columns[x].begin; sx < columns[x].end; ++sx) {
                const std::uint32_t* pixel = &sums[static_cast<std::size_t>(sx) * 4];
                for (int c = 0; c < 4; ++c)
                    channel[c] += pixel[c];
            }
            const auto count =
                static_cast<std::uint32_t>(columns[x].end - columns[x].begin) * box_rows;
            // Premultiplied: over white adds what the alpha leaves.
            const std::uint32_t white = opaque ? 0 : 255 * count - channel[kAlpha];
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = static_cast<guchar>(
                    std::min<std::uint32_t>((channel[kRgb[c]] + white + count / 2) / count, 255));
        }
    }
    return rgb;
}

using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectDeleter>;

// `page` made `width` pixels wide, on white, cut off below at 1.25 times
// its width; none where it cannot be read.
Pixbuf Small(cairo_surface_t* page, int width) {
    if (!page || cairo_surface_status(page) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    const Surface image = AsImage(page);
    if (!image)
        return nullptr;
    return Shrunk(image.get(), width, width * 5 / 4);
}

// `rgb` as a JPEG of at most `max_bytes` where a lower quality gets it
// there; "" where it cannot be encoded.
std::string Jpeg(GdkPixbuf* rgb, std::size_t max_bytes) {
    std::string best;
    for (const char* quality : {"80", "65", "50", "35", "20", "10"}) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (!gdk_pixbuf_save_to_buffer(rgb, &buffer, &size, "jpeg", nullptr, "quality", quality,
                                       nullptr))
            return {};
        best.assign(buffer, size);
        g_free(buffer);
        if (best.size() <= max_bytes)
            break;
    }
    return best;
}

} // namespace

// A look is told after the page's end, whatever becomes of its frame.
void ThumbnailWriter::TellLater(Looked looked, const std::optional<PageLook>& look) {
    if (!looked)
        return;
    struct Told {
        ThumbnailWriter::Looked looked;
        std::optional<PageLook> look;
    };
    GSource* source = g_idle_source_new();
    // Not behind the idle callbacks: at pause 0 the loop is never idle.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            const auto* told = static_cast<const Told*>(data);
            told->looked(told->look);
            return G_SOURCE_REMOVE;
        },
        new Told{std::move(looked), look}, +[](gpointer data) { delete static_cast<Told*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

std::string ThumbnailJpeg(cairo_surface_t* page, int width, std::size_t max_bytes) {
    const Pixbuf rgb = Small(page, width);
    return rgb ? Jpeg(rgb.get(), max_bytes) : std::string();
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

void ThumbnailWriter::Take(cairo_surface_t* page, const std::string& file, Looked looked) {
    {
        const std::lock_guard lock(mutex_);
        if (jobs_.size() >= kMostWaiting) {
            if (!file.empty())
                Settle(file);
            return TellLater(std::move(looked), std::nullopt);
        }
        jobs_.push_back({cairo_surface_reference(page), file, std::move(looked)});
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
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Do(job);
        TellLater(std::move(job.looked), job.look);
        if (job.file.empty())
            continue;
        const std::lock_guard lock(mutex_);
        Settle(job.file);
    }
}

void ThumbnailWriter::Do(Job& job) {
    const Surface page(std::exchange(job.page, nullptr));
    const Pixbuf rgb = Small(page.get(), kPictureWidth);
    if (!rgb)
        return;
    // The look from the small picture: the fingerprint reads 32 x 32 boxes
    // anyway, and the picture is a tenth of the frame to read.
    job.look = LookOfPicture(gdk_pixbuf_get_pixels(rgb.get()), gdk_pixbuf_get_width(rgb.get()),
                             gdk_pixbuf_get_height(rgb.get()), gdk_pixbuf_get_rowstride(rgb.get()));
    if (job.file.empty())
        return;
    const std::string jpeg = Jpeg(rgb.get(), kPictureBytes);
    if (jpeg.empty())
        return;
    const std::filesystem::path file(job.file);
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    try {
        ReplaceFile(file.parent_path(), file.filename().string(), jpeg);
    } catch (const Error&) {
        // A full disk or a folder taken away: the card goes without it.
    }
}

} // namespace quillet

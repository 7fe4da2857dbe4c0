// A page's picture made small: its colours on white, its shape, its size.
#include "webkit/thumbnail_writer.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace quillet {
namespace {

struct Rgb {
    int r, g, b;
};

// A decoded picture that owns its pixels. A failed decode leaves the pointer null and both sizes
// zero, so check the pointer before calling at().
struct Decoded {
    int width = 0, height = 0;
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf{nullptr, g_object_unref};

    // Rows may be padded, so y steps by the rowstride rather than width times channels. Nothing
    // checks the range: x and y must lie inside the picture.
    Rgb at(int x, int y) const {
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf.get()) +
                          y * gdk_pixbuf_get_rowstride(pixbuf.get()) +
                          x * gdk_pixbuf_get_n_channels(pixbuf.get());
        return {p[0], p[1], p[2]};
    }
};

Decoded Decode(const std::string& jpeg) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    Decoded out;
    // The loader may hold back data until it is closed, so the picture counts as decoded only when
    // both the write and the close succeed.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it returns. The extra reference keeps the pixels alive after
        // the loader is released below.
        out.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
        out.width = gdk_pixbuf_get_width(pixbuf);
        out.height = gdk_pixbuf_get_height(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return out;
}

using Painter = std::function<void(cairo_t*, int w, int h)>;

// Paints a page of w by h and returns its JPEG, asked for at 320 wide and at most max_bytes long.
// The drawing context goes before the surface is read, and the surface only after.
std::string Thumbnail(cairo_format_t format, int w, int h, const Painter& paint,
                      std::size_t max_bytes = 20 * 1024) {
    cairo_surface_t* page = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(page);
    paint(cr, w, h);
    cairo_destroy(cr);
    std::string jpeg = ThumbnailJpeg(page, 320, max_bytes);
    cairo_surface_destroy(page);
    return jpeg;
}

// The SOURCE operator writes colour and alpha as given instead of blending them, so an alpha of 0
// or 0.5 reaches the surface unchanged. The values are captured by copy because the painter
// outlives this call.
Painter Fill(double r, double g, double b, double a = 1) {
    return [=](cairo_t* cr, int, int) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_paint(cr);
    };
}

// JPEG is lossy and half tones round, so each channel may be off by up to 10.
bool Near(Rgb got, Rgb want) {
    return std::abs(got.r - want.r) <= 10 && std::abs(got.g - want.g) <= 10 &&
           std::abs(got.b - want.b) <= 10;
}

TEST(ThumbnailJpeg, KeepsThePagesColoursOnWhiteAndItsShape) {
    struct Size {
        int width, height;
    };
    struct Case {
        const char* what;
        cairo_format_t format;
        Size page;
        Painter paint;
        // Width 320 and the height in proportion, rounded down: 1366 by 700 gives 320 * 700 / 1366
        // = 163.98, so 163. The tall page would come to 1920 and is expected to stop at 400.
        Size picture;
        Rgb left, right; // at a quarter and at three quarters across, mid-height
    };
    const Painter halves = [](cairo_t* cr, int w, int h) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, w / 2, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        // The width is w - w / 2, so an odd w would leave no unpainted column at the right edge.
        cairo_rectangle(cr, w / 2, 0, w - w / 2, h);
        cairo_fill(cr);
    };
    // Grey is black at alpha 0.5 over white: 255 * 0.5 = 127.5, about 128.
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, grey{128, 128, 128},
        green{0, 128, 0};
    // clang-format off
    const Case cases[] = {
        {"an opaque red page",
         CAIRO_FORMAT_ARGB32, {1400, 650}, Fill(1, 0, 0), {320, 148}, red, red},
        {"red on the left, blue on the right",
         CAIRO_FORMAT_ARGB32, {1366, 700}, halves, {320, 163}, red, blue},
        {"a page with nothing drawn is white",
         CAIRO_FORMAT_ARGB32, {1000, 500}, Fill(0, 0, 0, 0), {320, 160}, white, white},
        {"half-transparent black is grey on white",
         CAIRO_FORMAT_ARGB32, {1000, 500}, Fill(0, 0, 0, 0.5), {320, 160}, grey, grey},
        {"a surface without alpha is taken as it is",
         CAIRO_FORMAT_RGB24, {1000, 500}, Fill(0, 0.5, 0), {320, 160}, green, green},
        {"a tall page is cut off below",
         CAIRO_FORMAT_ARGB32, {1000, 6000}, Fill(0, 0, 1), {320, 400}, blue, blue},
        {"a page narrower than the picture is widened",
         CAIRO_FORMAT_ARGB32, {100, 50}, halves, {320, 160}, red, blue},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded picture = Decode(Thumbnail(c.format, c.page.width, c.page.height, c.paint));
        // Stops here on a failed decode, since at() would read through a null pixbuf.
        ASSERT_TRUE(picture.pixbuf);
        EXPECT_EQ(picture.width, c.picture.width);
        EXPECT_EQ(picture.height, c.picture.height);
        // In a picture 320 wide these are columns 80 and 240, well away from the seam at 160,
        // where scaling and JPEG blur the two colours.
        const Rgb left = picture.at(picture.width / 4, picture.height / 2);
        const Rgb right = picture.at(picture.width * 3 / 4, picture.height / 2);
        EXPECT_TRUE(Near(left, c.left)) << left.r << "," << left.g << "," << left.b;
        EXPECT_TRUE(Near(right, c.right)) << right.r << "," << right.g << "," << right.b;
    }
}

TEST(ThumbnailJpeg, LowersItsQualityToFitAndGivesNothingForAnEmptySurface) {
    // Noise is what JPEG keeps worst: it has to give up quality to fit.
    const Painter noise = [](cairo_t* cr, int w, int h) {
        cairo_surface_t* target = cairo_get_target(cr);
        // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards
        // so that it sees the change.
        cairo_surface_flush(target);
        // The fixed seed gives both calls below the same noise, so only the byte limit differs
        // between them.
        std::mt19937 random(7);
        unsigned char* data = cairo_image_surface_get_data(target);
        for (int y = 0; y < h; ++y) {
            // The stride counts bytes, so the row offset is added before the cast to 32-bit
            // pixels.
            auto* row =
                reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(target));
            for (int x = 0; x < w; ++x)
                row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
        cairo_surface_mark_dirty(target);
    };
    // The page already has the picture's size, so no shrinking averages the noise away. Going over
    // 20 KiB under the 1 MiB limit shows that the tight call really has something to give up.
    const std::string roomy = Thumbnail(CAIRO_FORMAT_ARGB32, 320, 400, noise, 1 << 20);
    const std::string tight = Thumbnail(CAIRO_FORMAT_ARGB32, 320, 400, noise, 20 * 1024);
    ASSERT_FALSE(roomy.empty());
    EXPECT_GT(roomy.size(), 20u * 1024) << "the noise should not fit at the first quality";
    EXPECT_LE(tight.size(), 20u * 1024);
    // An empty string would also pass the size check above, so the tight result must decode too.
    EXPECT_TRUE(Decode(tight).pixbuf);

    cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    EXPECT_EQ(ThumbnailJpeg(empty, 320, 20 * 1024), "");
    cairo_surface_destroy(empty);
    EXPECT_EQ(ThumbnailJpeg(nullptr, 320, 20 * 1024), "");
}

} // namespace
} // namespace quillet

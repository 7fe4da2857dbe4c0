// Whether a view's drawn frame is one colour, as the tests tell it. The
// program tells it from the frame it takes for the page's picture; the tests
// take the view's visible region themselves and ask the same of it.
#pragma once

#include "webkit/web_view.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quillet::testing {

// One colour: all but a sliver (a spinner, a pixel, an edge drawn smooth)
// of every 4th pixel of every 4th row is the frame's most common colour.
inline bool OneColour(cairo_surface_t* frame) {
    cairo_surface_flush(frame);
    const int width = cairo_image_surface_get_width(frame);
    const int height = cairo_image_surface_get_height(frame);
    const int stride = cairo_image_surface_get_stride(frame);
    const unsigned char* data = cairo_image_surface_get_data(frame);
    if (!data || width <= 0 || height <= 0)
        return true;
    std::map<std::uint32_t, std::size_t> counts;
    std::size_t total = 0;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const auto* pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
            ++counts[*pixel & 0x00FFFFFFu];
            ++total;
        }
    std::size_t most = 0;
    for (const auto& [colour, count] : counts)
        most = std::max(most, count);
    return most * 1000 >= total * 995;
}

// Takes the view's visible frame and tells `done` whether it is one colour
// (true where the engine drew none).
inline void TellOneColour(WebView& view, std::function<void(bool)> done) {
    auto* web_view = WEBKIT_WEB_VIEW(view.widget().gobj());
    auto* callback = new std::function<void(bool)>(std::move(done));
    webkit_web_view_get_snapshot(
        web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void(bool)>> tell(
                static_cast<std::function<void(bool)>*>(data));
            cairo_surface_t* frame =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*tell)(frame ? OneColour(frame) : true);
            if (frame)
                cairo_surface_destroy(frame);
        },
        callback);
}

} // namespace quillet::testing

// The picture of a page that has loaded and been read, taken before its
// end is told: the lane asks for the next page only after it, so that the
// picture is of this page.
#include "browser/thumbnail_writer.h"
#include "browser/web_context.h"
#include "browser/web_view.h"
#include "lists/error.h"

#include <algorithm>
#include <utility>

namespace quillet {

void WebView::TellEnd(LoadId id, PageEnd end, std::string picture, std::int32_t limit_ms) {
    if (picture.empty())
        return OnLoadEnd.emit(id, end);
    picture_id_ = id;
    picture_end_ = std::move(end);
    picture_file_ = std::move(picture);
    picture_ = g_cancellable_new();
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, picture_, &WebView::picture_taken,
                                 this);
    // A process that no longer draws gives no picture: the page's end is
    // not held up for it longer than for its reading.
    picture_timer_ =
        g_timeout_add(static_cast<guint>(std::max(limit_ms, 1)), &WebView::picture_timed_out, this);
}

void WebView::picture_taken(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    cairo_surface_t* picture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error)
        g_error_free(error);
    if (cancelled) {
        if (picture)
            cairo_surface_destroy(picture);
        return; // dropped (and its view may be gone)
    }
    auto* c = static_cast<WebView*>(self);
    FromC([&] { c->EndPicture(picture); });
    if (picture)
        cairo_surface_destroy(picture);
}

int WebView::picture_timed_out(gpointer self) {
    auto* c = static_cast<WebView*>(self);
    c->picture_timer_ = 0;
    FromC([&] { c->EndPicture(nullptr); });
    return G_SOURCE_REMOVE;
}

void WebView::EndPicture(cairo_surface_t* picture) {
    if (picture_timer_)
        g_source_remove(std::exchange(picture_timer_, 0));
    GCancellable* taking = std::exchange(picture_, nullptr);
    g_cancellable_cancel(taking);
    g_object_unref(taking);
    if (picture)
        ThumbnailWriter::Shared().Write(picture, std::move(picture_file_));
    OnLoadEnd.emit(picture_id_, picture_end_);
}

void WebView::DropPicture() {
    if (!picture_)
        return;
    if (picture_timer_)
        g_source_remove(std::exchange(picture_timer_, 0));
    GCancellable* taking = std::exchange(picture_, nullptr);
    g_cancellable_cancel(taking);
    g_object_unref(taking);
}

} // namespace quillet

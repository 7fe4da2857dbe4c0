// The picture of a page that has loaded and been read. It is asked for
// before the page's end is told, so before the run asks this view for
// anything else: the engine's web process answers its requests in order
// and draws this page, while the run goes on without waiting for it.
#include "base/error.h"
#include "webkit/thumbnail_writer.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <algorithm>
#include <memory>

namespace quillet {

namespace {

// A picture on its way from the engine.
struct PictureRequest {
    WebView* view;
    GCancellable* cancellable;
    std::vector<GCancellable*>* in_flight; // the view's list
    std::string file;
};

} // namespace

void WebView::TellEnd(LoadId id, const PageEnd& end, const std::string& picture) {
    if (!picture.empty()) {
        ThumbnailWriter::Shared().Expect(picture);
        auto* request = new PictureRequest{this, g_cancellable_new(), &pictures_, picture};
        pictures_.push_back(request->cancellable);
        webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_NONE, request->cancellable,
                                     &WebView::picture_taken, request);
    }
    OnLoadEnd.Emit(id, end);
}

void WebView::picture_taken(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PictureRequest> request(static_cast<PictureRequest*>(data));
    GError* error = nullptr;
    cairo_surface_t* picture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error)
        g_error_free(error);
    // Cancelled only by the view's end: its list is gone with it.
    if (!cancelled)
        std::erase(*request->in_flight, request->cancellable);
    g_object_unref(request->cancellable);
    FromC([&] {
        // A process ended or crashed before it drew the page: no picture.
        if (picture)
            ThumbnailWriter::Shared().Write(picture, request->file);
        else
            ThumbnailWriter::Shared().Forget(request->file);
    });
    if (picture)
        cairo_surface_destroy(picture);
}

} // namespace quillet

// A loaded page's picture and look, from the view's drawn frame
// (drawn_frame.cpp), or where the drawing cannot be the page, from the
// engine's snapshot. The snapshot is asked for before the page's end is
// told, or while the next page's answer is held: the web process takes it
// before it shows anything else.
#include "base/error.h"
#include "webkit/drawn_frame.h"
#include "webkit/thumbnail_writer.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <algorithm>
#include <memory>

namespace quillet {

void WebView::TellEnd(LoadId id, const PageEnd& end, const PageQuestion& question) {
    // The page still shown is the one of the load the view tells of last.
    frames_->PageEnded(id, question.picture, question.look, current_ == id);
    OnLoadEnd.Emit(id, end);
}

// A snapshot on its way from the engine.
struct DrawnFrames::Snapshot {
    std::shared_ptr<DrawnFrames*> frames;
    LoadId id;
    std::string file;
    bool look;
    bool holding;
    GCancellable* cancellable;
};

void DrawnFrames::SnapshotFor(Awaited page, bool holding) {
    auto* snapshot = new Snapshot{alive_,    page.id, std::move(page.file),
                                  page.look, holding, g_cancellable_new()};
    snapshots_.push_back(snapshot->cancellable);
    if (holding)
        ++holding_snapshots_;
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, snapshot->cancellable,
                                 &DrawnFrames::snapshot_taken, snapshot);
}

void DrawnFrames::snapshot_taken(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Snapshot> snapshot(static_cast<Snapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* picture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error)
        g_error_free(error);
    DrawnFrames* self = *snapshot->frames;
    if (self)
        std::erase(self->snapshots_, snapshot->cancellable);
    g_object_unref(snapshot->cancellable);
    FromC([&] {
        if (!self) { // cancelled: the view is gone
            if (!snapshot->file.empty())
                ThumbnailWriter::Shared().Forget(snapshot->file);
            return;
        }
        // A process ended or crashed before it drew the page: no picture.
        self->Hand(picture, snapshot->id, snapshot->file, snapshot->look);
        if (snapshot->holding && --self->holding_snapshots_ == 0)
            self->Release();
    });
    if (picture)
        cairo_surface_destroy(picture);
}

} // namespace quillet

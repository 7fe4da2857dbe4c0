// A loaded page's picture and look from the view's own drawn frame: the
// view draws into an image as soon as the page says its load has been
// painted, a few milliseconds after its end, while the view's next page is
// already asked for; the engine's snapshot only where the drawing cannot
// be the page.
#pragma once

#include "browser/browser.h"
#include "webkit/thumbnail_writer.h"

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _cairo_surface cairo_surface_t;

namespace quillet {

// Has `view` draw its pages in the program's process, from the backing
// store its web process fills, with no accelerated compositing. Only then
// is the view's drawing the page that has loaded, once the page has posted
// that its load was painted: a composited frame reaches the view at a time
// nothing tells, up to 250 ms late. Every view the program makes is set up
// so; the benchmarks' view is too, or its rate would not be the engine's as
// the program runs it.
void DrawWithoutCompositing(WebKitWebView* view);

// Whether views take their pages' frames (pictures and looks) at all; they
// do unless told otherwise. For the benchmarks, which weigh what the
// frames cost against a run without them.
void TakeFrames(bool on);

class DrawnFrames {
public:
    using Looked = std::function<void(LoadId, const std::optional<PageLook>&)>;

    // The frames of `view`'s pages, posted from scripts in `world`; each
    // look goes to `looked`, never from inside a call of this.
    DrawnFrames(WebKitWebView* view, const char* world, Looked looked);
    ~DrawnFrames();
    DrawnFrames(const DrawnFrames&) = delete;
    DrawnFrames& operator=(const DrawnFrames&) = delete;

    // The page of load `id` has ended, and is `shown` still (no other page
    // has come in its place since): its picture goes to `file` ("" for
    // none) and its look is told where `look`. Called before the end is
    // told, so before the view is asked for anything else.
    void PageEnded(LoadId id, const std::string& file, bool look, bool shown);

private:
    struct Awaited {
        LoadId id = 0;
        std::string file;
        bool look = false;
        std::string token; // of the page's document, posted at its load
        unsigned timer = 0;
    };
    struct Snapshot;
    static void posted(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
    static void load_changed(WebKitWebView*, int event, gpointer self);
    static int decide_policy(WebKitWebView*, GObject* decision, int type, gpointer self);
    static void process_ended(WebKitWebView*, int reason, gpointer self);
    static int timed_out(gpointer self);
    static void snapshot_taken(GObject* view, GAsyncResult* result, gpointer snapshot);
    // Whether the view's drawing can be its page now.
    bool Trusted() const;
    // The whole view as it draws now, in device pixels; none where nothing
    // was drawn.
    cairo_surface_t* Draw() const;
    // The awaited page, drawn now: to the writer, or where the drawing
    // cannot be it, the engine's snapshot.
    void Take();
    // The engine's snapshot of the page shown now, for `page`. Where
    // `holding`, the view's next page waits until it has come.
    void SnapshotFor(Awaited page, bool holding);
    // The frame `page` of load `id` to the writer (none: no frame); its
    // look told when the writer is through.
    void Hand(cairo_surface_t* page, LoadId id, const std::string& file, bool look);
    // Tells load `id`'s look where it was asked for, while this lasts.
    ThumbnailWriter::Looked Teller(LoadId id, bool look) const;
    // No frame of `page`: its look told as none, its picture not owed.
    void Without(const Awaited& page);
    // The awaited page is gone before it was drawn.
    void Abandon();
    // The next page's answer goes on, as the view would have let it.
    void Release();

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    Looked looked_;
    // Cleared when this goes: the writer's answers and the snapshots that
    // come later find nobody to tell.
    std::shared_ptr<DrawnFrames*> alive_;
    std::optional<Awaited> awaited_;
    // The page's answers held while its page before is not drawn yet, and
    // the snapshots that hold them.
    std::vector<WebKitPolicyDecision*> held_;
    int holding_snapshots_ = 0;
    std::vector<GCancellable*> snapshots_;
    // What the page shown posted: its document's token at its load, and
    // the token of its load's paint.
    std::string loaded_, painted_;
};

} // namespace quillet

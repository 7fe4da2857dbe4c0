// When the view's drawing is its page. Without compositing, the web process
// paints a page on its main thread and sends the paint to the view's
// backing store on the same connection as the page's script messages. A
// message the page posts from a timer set in its first animation frame
// after its load event comes after that frame's paint: once it is in, the
// view draws the page as it looked at its load. The view's next page is
// asked for at the end, as without pictures; only its answer waits (its
// response's policy decision, held), so the page stays on screen until it
// is drawn, and the next one's request is already on its way.
#include "webkit/drawn_frame.h"

#include "webkit/thumbnail_writer.h"
#include "webkit/web_context.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace quillet {

namespace {

bool frames_taken = true;

// How long a page's paint is waited for before the engine is asked for
// its snapshot: a heavy page's paint takes 20 ms; a page that keeps its
// load event from the script, or whose frames stop, posts nothing.
constexpr guint kPaintWait = 100;

// Posted from the frame's world: "l" and the document's token at the load
// event, "p" and the token once that frame has been painted. The listener
// is the document's first: a page's own handler cannot stop it.
constexpr const char* kFrameScript =
    "(() => {"
    "  const token = Math.random().toString(36).slice(2) + Date.now().toString(36);"
    "  const post = word => window.webkit.messageHandlers.quilletFrame.postMessage(word + token);"
    "  addEventListener('load', () => {"
    "    post('l');"
    "    requestAnimationFrame(() => setTimeout(() => post('p'), 0));"
    "  });"
    "})();";

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The view paints every pixel opaque (white under a page without a
// background of its own): a pixel of alpha 0 was never drawn.
bool Blank(cairo_surface_t* frame) {
    const int w = cairo_image_surface_get_width(frame);
    const int h = cairo_image_surface_get_height(frame);
    const int stride = cairo_image_surface_get_stride(frame);
    const unsigned char* data = cairo_image_surface_get_data(frame);
    if (!data || w < 1 || h < 1)
        return true;
    constexpr int kPoints = 8;
    for (int i = 0; i < kPoints; ++i)
        for (int j = 0; j < kPoints; ++j) {
            const int x = (2 * i + 1) * w / (2 * kPoints), y = (2 * j + 1) * h / (2 * kPoints);
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            if ((pixel >> 24) == 0)
                return true;
        }
    return false;
}

} // namespace

void DrawWithoutCompositing(WebKitWebView* view) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void TakeFrames(bool on) {
    frames_taken = on;
}

DrawnFrames::DrawnFrames(WebKitWebView* view, const char* world, Looked looked)
    : view_(view), content_(webkit_web_view_get_user_content_manager(view)),
      looked_(std::move(looked)), alive_(std::make_shared<DrawnFrames*>(this)) {
    g_signal_connect(content_, "script-message-received::quilletFrame",
                     G_CALLBACK(&DrawnFrames::posted), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, "quilletFrame",
                                                                         world);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kFrameScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&DrawnFrames::load_changed), this);
    // After the view's own rules: a response they refuse is not held.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&DrawnFrames::decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&DrawnFrames::process_ended),
                     this);
}

DrawnFrames::~DrawnFrames() {
    *alive_ = nullptr;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    if (awaited_ && awaited_->timer)
        g_source_remove(awaited_->timer);
    if (awaited_ && !awaited_->file.empty())
        ThumbnailWriter::Shared().Forget(awaited_->file);
    // Their answers come, as cancelled, to nobody.
    for (GCancellable* snapshot : snapshots_)
        g_cancellable_cancel(snapshot);
    for (WebKitPolicyDecision* decision : held_) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
}

void DrawnFrames::PageEnded(LoadId id, const std::string& file, bool look, bool shown) {
    if (file.empty() && !look)
        return;
    if (!file.empty())
        ThumbnailWriter::Shared().Expect(file);
    Awaited page{id, file, look, loaded_, 0};
    if (!frames_taken || !shown)
        return Without(page);
    if (awaited_)
        Abandon();
    // The engine's snapshot is asked for before the end is told, so the
    // web process takes it before it starts on the next page.
    if (!Trusted() || page.token.empty())
        return SnapshotFor(std::move(page), false);
    awaited_ = std::move(page);
    if (awaited_->token == painted_)
        return Take(); // the paint came before the page was read
    awaited_->timer = g_timeout_add(kPaintWait, &DrawnFrames::timed_out, this);
}

// Where the drawing is not the page, the engine's snapshot takes it: a
// view not drawable (hidden, unmapped, not realized) draws nothing, and its
// page's frames stop; a minimised window's page stops painting, so the
// drawing is of an older page; a composited view's frames lag its page by
// up to 250 ms with nothing to tell which page a frame is of. A page that
// never posts its paint (its load event not seen, its frames stopped) is
// snapshotted when the wait runs out.
bool DrawnFrames::Trusted() const {
    GtkWidget* widget = GTK_WIDGET(view_);
    if (webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view_)) !=
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER ||
        !gtk_widget_is_drawable(widget))
        return false;
    // A minimised window's page stops painting: its drawing is an older page.
    GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    return top && !(gdk_window_get_state(top) & GDK_WINDOW_STATE_ICONIFIED);
}

cairo_surface_t* DrawnFrames::Draw() const {
    GtkWidget* widget = GTK_WIDGET(view_);
    const int scale = gtk_widget_get_scale_factor(widget);
    const int w = gtk_widget_get_allocated_width(widget),
              h = gtk_widget_get_allocated_height(widget);
    if (w < 1 || h < 1)
        return nullptr;
    Surface frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale));
    if (cairo_surface_status(frame.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_surface_set_device_scale(frame.get(), scale, scale);
    {
        const std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(frame.get()));
        // The whole view: it fills only a clip symmetric top to bottom
        // where asked (it paints its store upside down when composited).
        gtk_widget_draw(widget, cr.get());
    }
    cairo_surface_flush(frame.get());
    return Blank(frame.get()) ? nullptr : frame.release();
}

void DrawnFrames::Take() {
    Awaited page = std::move(*awaited_);
    awaited_.reset();
    if (page.timer)
        g_source_remove(page.timer);
    const Surface frame(Trusted() ? Draw() : nullptr);
    if (!frame)
        return SnapshotFor(std::move(page), true);
    Hand(frame.get(), page.id, page.file, page.look);
    Release();
}

ThumbnailWriter::Looked DrawnFrames::Teller(LoadId id, bool look) const {
    return [alive = alive_, id, look](const std::optional<PageLook>& got) {
        if (DrawnFrames* self = *alive; self && look)
            FromC([&] { self->looked_(id, got); });
    };
}

void DrawnFrames::Hand(cairo_surface_t* page, LoadId id, const std::string& file, bool look) {
    if (!page)
        return Without({id, file, look, {}, 0});
    ThumbnailWriter::Shared().Take(page, file, Teller(id, look));
}

void DrawnFrames::Without(const Awaited& page) {
    if (!page.file.empty())
        ThumbnailWriter::Shared().Forget(page.file);
    ThumbnailWriter::TellLater(Teller(page.id, page.look), std::nullopt);
}

void DrawnFrames::Abandon() {
    Awaited page = std::move(*awaited_);
    awaited_.reset();
    if (page.timer)
        g_source_remove(page.timer);
    Without(page);
    Release();
}

void DrawnFrames::Release() {
    if (awaited_ || holding_snapshots_ > 0)
        return;
    for (WebKitPolicyDecision* decision : std::exchange(held_, {})) {
        webkit_policy_decision_use(decision);
        g_object_unref(decision);
    }
}

void DrawnFrames::posted(WebKitUserContentManager*, WebKitJavascriptResult* message,
                         gpointer self) {
    auto* c = static_cast<DrawnFrames*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!value || !jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    const std::string word = text ? text : "";
    g_free(text);
    if (word.size() < 2)
        return;
    FromC([&] {
        if (word[0] == 'l') {
            c->loaded_ = word.substr(1);
            return;
        }
        if (word[0] != 'p')
            return;
        c->painted_ = word.substr(1);
        if (c->awaited_ && c->awaited_->token == c->painted_)
            c->Take();
    });
}

void DrawnFrames::load_changed(WebKitWebView*, int event, gpointer self) {
    auto* c = static_cast<DrawnFrames*>(self);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // Another page in the view: what was posted is of the one before.
    c->loaded_.clear();
    c->painted_.clear();
    if (c->awaited_)
        FromC([&] { c->Abandon(); });
}

int DrawnFrames::decide_policy(WebKitWebView*, GObject* decision, int type, gpointer self) {
    auto* c = static_cast<DrawnFrames*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || (!c->awaited_ && !c->holding_snapshots_) ||
        !webkit_response_policy_decision_is_main_frame_main_resource(
            WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        return FALSE;
    // The next page would take the place of the one still to be drawn.
    c->held_.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
    return TRUE;
}

void DrawnFrames::process_ended(WebKitWebView*, int, gpointer self) {
    auto* c = static_cast<DrawnFrames*>(self);
    c->loaded_.clear();
    c->painted_.clear();
    if (c->awaited_)
        FromC([&] { c->Abandon(); });
}

int DrawnFrames::timed_out(gpointer self) {
    auto* c = static_cast<DrawnFrames*>(self);
    c->awaited_->timer = 0;
    FromC([&] {
        Awaited page = std::move(*c->awaited_);
        c->awaited_.reset();
        c->SnapshotFor(std::move(page), true);
    });
    return G_SOURCE_REMOVE;
}

} // namespace quillet

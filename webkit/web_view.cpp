#include "webkit/web_view.h"

#include "base/error.h"
#include "base/utf.h"
#include "texts/page_texts.h"
#include "webkit/drawn_frame.h"
#include "webkit/proxy_exit.h"
#include "webkit/web_context.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quillet {

WebView::WebView(Network network) : own_network_(network == Network::Own) {
    // A context of the view's own is held by the view alone.
    const std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)> own(
        own_network_ ? NewWebContext() : nullptr, &g_object_unref);
    WebKitWebContext* context = own_network_ ? own.get() : SharedWebContext();
    if (!context)
        throw Error("The browser engine could not be started");
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    if (!view || !WEBKIT_IS_WEB_VIEW(view))
        throw Error("The browser engine could not be started");
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    exit_ = std::make_unique<ProxyExit>(view_);
    RestrictView(view_);
    DrawWithoutCompositing(view_);
    widget_ = Glib::wrap(view);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebView::load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&WebView::load_failed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebView::decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebView::web_process_terminated),
                     this);
    ConnectPageRules();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-received::quilletRead",
                     G_CALLBACK(&WebView::read_posted), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "quilletRead",
                                                                         kReaderWorld);
    frames_ = std::make_unique<DrawnFrames>(
        view_, kReaderWorld,
        [this](LoadId id, const std::optional<PageLook>& look) { OnPageLook.Emit(id, look); });
    Navigate(++last_id_, to_utf8(DefaultUrl));
}

WebView::~WebView() {
    // No event reaches the program after this.
    exit_.reset();
    frames_.reset();
    if (cancel_source_)
        g_source_remove(cancel_source_);
    if (probe_timer_)
        g_source_remove(probe_timer_);
    if (probe_) {
        g_cancellable_cancel(probe_);
        g_object_unref(probe_);
    }
    if (read_timer_)
        g_source_remove(read_timer_);
    if (read_) {
        g_cancellable_cancel(read_);
        g_object_unref(read_);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    webkit_web_view_stop_loading(view_);
    if (reader_script_)
        webkit_user_script_unref(reader_script_);
    g_object_unref(view_);
}

void WebView::Stop() {
    CancelQueued();
    DropCheck();
    webkit_web_view_stop_loading(view_);
}

LoadId WebView::Load(const std::u16string& url, const PageQuestion& question) {
    const LoadId id = ++last_id_;
    // Only the latest requests can still end; older questions go.
    if (questions_.size() > 4)
        questions_.erase(questions_.begin());
    if (!question.any_of.empty() || !question.picture.empty() || question.look)
        questions_.emplace_back(id, question);
    if (!held()) {
        Navigate(id, to_utf8(url));
        return id;
    }
    // A new view's first page is still on its way (the engine would report
    // its end as this request's), or a hung page's process may be ended.
    CancelQueued();
    queued_ = id;
    queued_uri_ = to_utf8(url);
    return id;
}

void WebView::Navigate(LoadId id, std::string uri) {
    const auto question = std::find_if(questions_.begin(), questions_.end(),
                                       [&](const auto& q) { return q.first == id; });
    ReadAtLoad(question == questions_.end() || question->second.any_of.empty() ? nullptr
                                                                               : &question->second);
    // The request this one replaces has not ended if it is still here.
    if (request_.id != 0)
        replaced_ = std::exchange(request_, {});
    request_.id = id;
    request_.asked = request_.engine = std::move(uri);
    DropCheck();
    exit_->Started();
    webkit_web_view_load_uri(view_, request_.asked.c_str());
}

void WebView::Release() {
    if (!held() && queued_ != 0)
        Navigate(std::exchange(queued_, 0), std::move(queued_uri_));
}

void WebView::CancelQueued() {
    if (queued_ == 0)
        return;
    cancelled_.push_back(std::exchange(queued_, 0));
    if (cancel_source_ == 0)
        cancel_source_ = g_idle_add(&WebView::tell_cancelled, this);
}

int WebView::tell_cancelled(gpointer self) {
    auto* c = static_cast<WebView*>(self);
    c->cancel_source_ = 0;
    FromC([&] {
        for (const LoadId id : std::exchange(c->cancelled_, {}))
            c->OnLoadError.Emit(id, u"Load request cancelled", true);
    });
    return G_SOURCE_REMOVE;
}

std::u16string WebView::MainFrameUrl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? from_utf8(uri) : std::u16string();
}

int WebView::HttpStatus() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

} // namespace quillet

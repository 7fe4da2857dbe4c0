#include "webkit/web_view.h"

#include "base/error.h"
#include "base/utf.h"
#include "texts/page_texts.h"
#include "webkit/web_context.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace quillet {

WebView::WebView() {
    WebKitWebContext* context = SharedWebContext();
    if (!context)
        throw Error("The browser engine could not be started");
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    if (!view || !WEBKIT_IS_WEB_VIEW(view))
        throw Error("The browser engine could not be started");
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    RestrictView(view_);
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
    Navigate(++last_id_, to_utf8(DefaultUrl));
}

WebView::~WebView() {
    // No event reaches the program after this.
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
    // Their answers come, as cancelled, to requests that outlive the view.
    for (GCancellable* picture : pictures_)
        g_cancellable_cancel(picture);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    webkit_web_view_stop_loading(view_);
    g_object_unref(view_);
}

void WebView::Stop() {
    CancelQueued();
    webkit_web_view_stop_loading(view_);
}

LoadId WebView::Load(const std::u16string& url, const PageQuestion& question) {
    const LoadId id = ++last_id_;
    // Only the latest requests can still end; older questions go.
    if (questions_.size() > 4)
        questions_.erase(questions_.begin());
    if (!question.any_of.empty() || !question.picture.empty())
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
    awaiting_start_ = id;
    awaiting_uri_ = std::move(uri);
    request_decided_ = false;
    webkit_web_view_load_uri(view_, awaiting_uri_.c_str());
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

void WebView::load_changed(WebKitWebView*, int event, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    FromC([&] {
        switch (static_cast<WebKitLoadEvent>(event)) {
        case WEBKIT_LOAD_STARTED: {
            const std::u16string at = c->MainFrameUrl();
            // A failure's note is no load's, and does not take the place of
            // a request made since: that one is still to come.
            if (at == from_utf8(kNoteUrl) && !c->request_decided_) {
                c->in_note_ = true;
                c->current_ = 0;
                break;
            }
            // Ours if it starts at the address asked for. Once the request's
            // own navigation has been decided, also if it starts where the
            // engine leaves an address it will not open (the empty page), or
            // with the address not yet changed from the page last committed,
            // as after a failure's note. Anything else may be the end of an
            // earlier navigation, still coming after a request.
            c->Begin(c->awaiting_start_ != 0 &&
                     (at == from_utf8(c->awaiting_uri_) ||
                      (c->request_decided_ && (at == u"about:blank" || at == c->committed_))));
            break;
        }
        case WEBKIT_LOAD_COMMITTED:
            c->committed_ = c->MainFrameUrl();
            // The request's navigation can replace a note that started
            // with no start of its own.
            if (c->in_note_ && c->awaiting_start_ != 0 && c->request_decided_ &&
                c->committed_ != from_utf8(kNoteUrl))
                c->Begin(true);
            break;
        case WEBKIT_LOAD_FINISHED:
            // A request that waited for the first page takes its place: the
            // empty page's end is nobody's news.
            if (!std::exchange(c->first_page_ended_, true) && c->queued_ != 0) {
                c->Release();
                break;
            }
            c->Release();
            c->finished();
            break;
        default:
            break;
        }
    });
}

void WebView::Begin(bool ours) {
    // Events until now belonged to the load this one replaces.
    in_note_ = false;
    current_ = awaiting_start_;
    current_uri_ = ours ? awaiting_uri_ : std::string();
    awaiting_start_ = 0;
    request_decided_ = false;
    current_failed_ = false;
    posted_ = {PageShows::NotAsked, {}};
    refused_scheme_.clear();
}

void WebView::finished() {
    // A failed load finishes too; it was reported as failed.
    if (current_failed_ || in_note_)
        return;
    // An address the engine will not open (a blocked port) ends on an empty
    // page without a word of failure.
    if (!current_uri_.empty() && current_uri_ != "about:blank" &&
        MainFrameUrl() == u"about:blank") {
        failed(std::u16string(texts::kAddressNotOpened), false, current_uri_.c_str());
        return;
    }
    PageEnd end{MainFrameUrl(), HttpStatus(), PageShows::NotAsked, RetryAfter()};
    const auto question = std::find_if(questions_.begin(), questions_.end(),
                                       [&](const auto& q) { return q.first == current_; });
    if (question == questions_.end())
        return OnLoadEnd.Emit(current_, end);
    const PageQuestion asked = question->second;
    questions_.erase(question);
    if (read_)       // a page that ended while the last one was read: that one is
        EndRead({}); // told as unread
    if (asked.any_of.empty())
        return TellEnd(current_, end, asked.picture);
    if (posted_.shows == PageShows::NotAsked)
        return ReadThenTell(current_, std::move(end), asked);
    PageReading posted = std::exchange(posted_, {PageShows::NotAsked, {}});
    end.shows = posted.shows;
    end.signals = std::move(posted.signals);
    TellEnd(current_, end, asked.picture);
}

int WebView::load_failed(WebKitWebView*, int, char* uri, GError* error, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    FromC([&] {
        const bool cancelled =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
        // A redirect to an address that is not shown: the refusal is the
        // reason, not the engine's word for an interrupted load.
        const std::u16string reason = c->refused_scheme_.empty()
                                          ? from_utf8(error ? error->message : "")
                                          : texts::RedirectRefused(from_utf8(c->refused_scheme_));
        c->failed(reason, cancelled && c->refused_scheme_.empty(), uri);
    });
    return TRUE; // not WebKit's error page: its end would count as a load
}

void WebView::failed(const std::u16string& reason, bool cancelled, const char* uri) {
    if (uri && uri == std::string_view(kNoteUrl))
        return; // the note itself: nothing to tell
    in_note_ = false;
    // A load can fail before it starts (a port the engine refuses, a bad
    // address): then it is the one asked for, and what the engine shows
    // instead belongs to it. An older load being replaced fails as cancelled.
    if (awaiting_start_ != 0 && !cancelled) {
        current_ = awaiting_start_;
        awaiting_start_ = 0;
    }
    current_failed_ = true;
    // A failed service does not leave the previous one on screen, as if it
    // had answered: a plain note says what went wrong. Not for a load that
    // was cancelled, nor when the next one is already on its way.
    if (!cancelled && awaiting_start_ == 0) {
        const std::string note = texts::FailureNotePage(uri ? uri : "", to_utf8(reason));
        // Not under the failed address: the engine refuses some addresses
        // (blocked ports) for any content.
        webkit_web_view_load_html(view_, note.c_str(), kNoteUrl);
    }
    OnLoadError.Emit(current_, reason, cancelled);
}

int WebView::HttpStatus() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

} // namespace quillet

// What the program learns of a page that has loaded, beyond its end: whether
// its title and visible text show what it was asked to look for, with the
// signals of its kind and links (webkit/page_reader.cpp), and how long its
// server asked the program to wait.
#include "webkit/page_reader.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace quillet {

namespace {

// Reads the page as its load event ends: after the page's own load handlers
// set while it was parsed (the reader joins at the document's end), before
// the engine tells the load's end.
std::string reader_script(const PageQuestion& question) {
    return "addEventListener('load', () => "
           "window.webkit.messageHandlers.quilletRead.postMessage(" +
           ReadingCall(question) + "));";
}

} // namespace

void WebView::ReadAtLoad(const PageQuestion* question) {
    const std::string script = question ? reader_script(*question) : std::string();
    if (script == reader_)
        return;
    reader_ = script;
    // Only the reader goes: the frame's script stays with every page.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (reader_script_) {
        webkit_user_content_manager_remove_script(content, reader_script_);
        webkit_user_script_unref(std::exchange(reader_script_, nullptr));
    }
    if (script.empty())
        return;
    reader_script_ = webkit_user_script_new_for_world(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kReaderWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, reader_script_);
}

void WebView::read_posted(WebKitUserContentManager*, WebKitJavascriptResult* answer,
                          gpointer self) {
    auto* c = static_cast<WebView*>(self);
    PageReading reading = ReadingOf(webkit_javascript_result_get_js_value(answer));
    if (reading.shows == PageShows::Unknown)
        return;
    // Only the page loading now can be told; its reader speaks once.
    if (c->current_ != 0 && c->posted_.shows == PageShows::NotAsked)
        c->posted_ = std::move(reading);
}

void WebView::ReadThenTell(LoadId id, PageEnd end, const PageQuestion& question) {
    read_id_ = id;
    read_end_ = std::move(end);
    read_question_ = question;
    read_ = g_cancellable_new();
    const std::string script = ReadingCall(question);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kReaderWorld, nullptr, read_,
                                        &WebView::read_answered, this);
    read_timer_ = g_timeout_add(static_cast<guint>(std::max(question.limit_ms, 1)),
                                &WebView::read_timed_out, this);
}

void WebView::read_answered(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    PageReading reading = ReadingOf(value);
    if (value)
        g_object_unref(value);
    if (error)
        g_error_free(error);
    if (cancelled)
        return; // the read was ended (and its view may be gone)
    auto* c = static_cast<WebView*>(self);
    FromC([&] { c->EndRead(std::move(reading)); });
}

int WebView::read_timed_out(gpointer self) {
    auto* c = static_cast<WebView*>(self);
    c->read_timer_ = 0;
    // A huge page, or one whose script holds its process: no answer.
    FromC([&] { c->EndRead({}); });
    return G_SOURCE_REMOVE;
}

void WebView::EndRead(PageReading reading) {
    if (read_timer_)
        g_source_remove(std::exchange(read_timer_, 0));
    GCancellable* read = std::exchange(read_, nullptr);
    g_cancellable_cancel(read);
    g_object_unref(read);
    PageEnd end = std::move(read_end_);
    end.shows = reading.shows;
    end.signals = std::move(reading.signals);
    TellEnd(read_id_, end, std::exchange(read_question_, {}));
}

int WebView::RetryAfter() const {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* value = headers ? soup_message_headers_get_one(headers, "Retry-After") : nullptr;
    if (!value)
        return -1;
    // Seconds, or the date when to come back.
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (end != value && *end == '\0')
        return seconds < 0 ? -1 : static_cast<int>(std::min<long>(seconds, 1'000'000));
    GDateTime* when = soup_date_time_new_from_http_string(value);
    if (!when)
        return -1;
    GDateTime* now = g_date_time_new_now_utc();
    const GTimeSpan wait = g_date_time_difference(when, now);
    g_date_time_unref(now);
    g_date_time_unref(when);
    return static_cast<int>(std::clamp<GTimeSpan>(wait / G_TIME_SPAN_SECOND, 0, 1'000'000));
}

} // namespace quillet

// Whose each of the engine's load events is. The view asks for one request
// at a time, but the engine still tells of navigations that came before it
// (the note a failure left, a page's own navigation, a load that was
// replaced) after the request went out, and from then on it names the
// request's address as the view's whichever navigation it tells of. So an
// event is the request's only by what the engine says of the navigation
// itself: it decided on the request's address after the request went out,
// and the page it committed came of that address. Every other event is no
// request's.
#include "base/utf.h"
#include "texts/page_texts.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace quillet {

namespace {

using Chars = std::unique_ptr<char, decltype(&g_free)>;

void append_unescaped(std::string& out, const char* part) {
    if (!part)
        return;
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
        g_uri_unescape_bytes(part, -1, nullptr, nullptr), &g_bytes_unref);
    if (!bytes) {
        out += part; // not escaped as an address is: as it is written
        return;
    }
    gsize size = 0;
    out.append(static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)), size);
}

// The resource an address names, whatever its writing: the engine writes
// a host in punycode and a query percent-encoded where the program may have
// asked for them in Cyrillic. An address that does not parse stands for
// itself.
std::string Resource(const std::string& address) {
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED |
                                              G_URI_FLAGS_SCHEME_NORMALIZE);
    const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(address.c_str(), flags, nullptr), &g_uri_unref);
    if (!uri)
        return address;
    std::string out = Chars(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1), &g_free).get();
    out += ':';
    if (const char* host = g_uri_get_host(uri.get())) {
        std::string name;
        append_unescaped(name, host);
        const Chars ascii(g_hostname_to_ascii(name.c_str()), &g_free);
        out += "//";
        out += Chars(g_ascii_strdown(ascii ? ascii.get() : name.c_str(), -1), &g_free).get();
        out += ':' + std::to_string(g_uri_get_port(uri.get()));
    }
    append_unescaped(out, g_uri_get_path(uri.get()));
    if (const char* query = g_uri_get_query(uri.get())) {
        out += '?';
        append_unescaped(out, query);
    }
    return out;
}

} // namespace

bool WebView::Request::Is(const std::string& address) const {
    return Asked(address) ||
           std::find(redirects.begin(), redirects.end(), address) != redirects.end();
}

bool WebView::AskedFor(const std::string& address) const {
    if (request_.id == 0)
        return false;
    if (request_.Asked(address))
        return true;
    // Until the engine has decided on the request, its address may still be
    // written otherwise.
    return request_.stage == Request::Stage::Sent && Resource(address) == Resource(request_.asked);
}

bool WebView::Deciding(const std::string& address, bool redirect) {
    if (request_.id == 0)
        return false;
    if (!redirect && request_.stage == Request::Stage::Sent && AskedFor(address)) {
        request_.engine = address;
        request_.stage = Request::Stage::Decided;
        refused_scheme_.clear();
        return true;
    }
    // Redirects come before the page is committed.
    if (!redirect || request_.stage != Request::Stage::Decided)
        return false;
    request_.redirects.push_back(address);
    return true;
}

bool WebView::Shows(const Request& request) const {
    if (WebKitWebResource* main = webkit_web_view_get_main_resource(view_)) {
        const char* uri = webkit_web_resource_get_uri(main);
        return uri && request.Is(uri);
    }
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
    const char* asked = item ? webkit_back_forward_list_item_get_original_uri(item) : nullptr;
    return asked && request.Is(asked);
}

bool WebView::ShowsNote() const {
    WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
    const char* uri = main ? webkit_web_resource_get_uri(main) : nullptr;
    return uri && uri == std::string_view(kNoteUrl);
}

void WebView::load_changed(WebKitWebView*, int event, gpointer self) {
    auto* c = static_cast<WebView*>(self);
    FromC([&] {
        switch (static_cast<WebKitLoadEvent>(event)) {
        case WEBKIT_LOAD_STARTED:
            c->started();
            break;
        case WEBKIT_LOAD_COMMITTED:
            c->committed();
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

void WebView::started() {
    // What a page does from now on belongs to the request once its own
    // navigation has been decided; before, a start is another navigation's.
    current_ = request_.stage == Request::Stage::Decided ? request_.id : 0;
    posted_ = {PageShows::NotAsked, {}};
}

void WebView::committed() {
    if (request_.id != 0 && request_.stage == Request::Stage::Decided && Shows(request_)) {
        own_page_ = false;
        request_.stage = Request::Stage::Committed;
        current_ = request_.id;
        posted_ = {PageShows::NotAsked, {}};
        return;
    }
    // A page the request did not bring: the note, or a page's own
    // navigation, whose end is told as nobody's.
    if (request_.stage != Request::Stage::Committed || !Shows(request_)) {
        current_ = 0;
        own_page_ = !ShowsNote();
    }
}

void WebView::finished() {
    if (request_.id != 0 && request_.stage == Request::Stage::Committed && Shows(request_))
        return Ended();
    // A page that went somewhere of its own accord, while the program waits
    // for nothing (while a request is on its way, the view's address is the
    // request's, not the page's).
    if (std::exchange(own_page_, false) && request_.id == 0 && !ShowsNote())
        OnLoadEnd.Emit(0, {MainFrameUrl(), HttpStatus(), PageShows::NotAsked, RetryAfter()});
}

void WebView::Ended() {
    const Request done = std::exchange(request_, {});
    // An address the engine will not open (a blocked port) ends on an empty
    // page without a word of failure.
    if (done.asked != "about:blank" && MainFrameUrl() == u"about:blank")
        return Fail(done.id, std::u16string(texts::kAddressNotOpened), false, done.asked);
    PageEnd end{MainFrameUrl(), HttpStatus(), PageShows::NotAsked, RetryAfter()};
    if (EndedThroughProxy(done.id, end.status, done.asked))
        return;
    const auto question = std::find_if(questions_.begin(), questions_.end(),
                                       [&](const auto& q) { return q.first == done.id; });
    if (question == questions_.end())
        return OnLoadEnd.Emit(done.id, end);
    const PageQuestion asked = question->second;
    questions_.erase(question);
    if (read_)       // a page that ended while the last one was read: that one is
        EndRead({}); // told as unread
    if (asked.any_of.empty())
        return TellEnd(done.id, end, asked);
    if (posted_.shows == PageShows::NotAsked)
        return ReadThenTell(done.id, std::move(end), asked);
    PageReading posted = std::exchange(posted_, {PageShows::NotAsked, {}});
    end.shows = posted.shows;
    end.signals = std::move(posted.signals);
    TellEnd(done.id, end, asked);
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
        c->failed(reason, cancelled && c->refused_scheme_.empty(), uri, error);
    });
    return TRUE; // not WebKit's error page: its end would count as a load
}

void WebView::failed(const std::u16string& reason, bool cancelled, const char* uri,
                     const GError* error) {
    // The engine names the address the navigation failed at: the one asked
    // for, or where it was redirected. A load can fail before it starts (a
    // bad address), and still it is the request's.
    const std::string at = uri ? uri : "";
    if (request_.id != 0 && (request_.Is(at) || AskedFor(at)))
        return FailThroughProxy(std::exchange(request_, {}).id, reason, cancelled, at, error);
    // A request asked for again before it ended was replaced, whatever the
    // engine calls its end.
    if (replaced_.id != 0 && replaced_.Is(at))
        return OnLoadError.Emit(std::exchange(replaced_, {}).id, reason, true);
}

void WebView::Fail(LoadId id, const std::u16string& reason, bool cancelled,
                   const std::string& uri) {
    // A failed service does not leave the previous one on screen, as if it
    // had answered: a plain note says what went wrong. Not for a load that
    // was cancelled.
    if (!cancelled) {
        const std::string note = texts::FailureNotePage(uri, to_utf8(reason));
        // Not under the failed address: the engine refuses some addresses
        // (blocked ports) for any content.
        webkit_web_view_load_html(view_, note.c_str(), kNoteUrl);
    }
    OnLoadError.Emit(id, reason, cancelled);
}

} // namespace quillet

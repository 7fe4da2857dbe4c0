// The embedded browser: one WebKitGTK view and its signals, turned into the
// program's load events. Nothing else in the program includes WebKit.
#pragma once

#include "browser/browser.h"
#include "webkit/page_reader.h"

#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _GCancellable GCancellable;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _GError GError;
typedef struct _WebKitUserScript WebKitUserScript;

namespace quillet {

class DrawnFrames;
class ProxyExit;

class WebView : public Browser {
public:
    // The address loaded when the view is made.
    static constexpr const char16_t* DefaultUrl = u"about:blank";

    // Where the view's requests go out from: the network side every view
    // made so shares (its process, cookies and proxy setting), or one of
    // the view's own, at the cost of a network process more. A view that
    // goes through a proxy needs its own: a proxy set on the shared one
    // would be every view's.
    enum class Network { Shared, Own };

    // Starts the engine (an ephemeral, sandboxed web context: no cache, no
    // cookies or storage kept after exit) and loads DefaultUrl. Throws Error
    // when the engine cannot be started. A request made before that first
    // page has ended waits for it, so that its end is never taken for the
    // request's.
    explicit WebView(Network network = Network::Shared);
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    Gtk::Widget& widget() { return *widget_; }

    using Browser::Load;
    LoadId Load(const std::u16string& url, const PageQuestion& question) override;
    void SetProxy(const std::optional<Proxy>& proxy) override;
    void Stop() override;
    bool Ready() const override { return !held(); }
    // A request made while the page's process is being asked whether it
    // still answers waits for the answer (a second at most).
    void GiveUp() override;

    // The main frame's address now.
    std::u16string MainFrameUrl() const;
    // The HTTP status of the main frame's response; 0 where there is none.
    int HttpStatus() const;

    // A failure leaves the view showing a short note about it, and the note
    // raises no event. A page never waits for a person and never reaches
    // the desktop: script dialogs are answered at once (alert closed,
    // confirm "no", prompt empty, leave "yes"), a login is cancelled,
    // printing does nothing, and an address of any scheme but http and
    // https, or a new window, is refused; each is told as a page note.

private:
    // The script world the program reads pages in.
    static constexpr const char* kReaderWorld = "quillet-reader";
    // Where a failure's note is shown: an address of its own, so that the
    // note's events are told apart from a request's by the engine's word.
    static constexpr const char* kNoteUrl = "about:blank?quillet-note";
    static void load_changed(WebKitWebView*, int event, gpointer self);
    static int load_failed(WebKitWebView*, int event, char* uri, GError* error, gpointer self);
    static int decide_policy(WebKitWebView*, GObject* decision, int type, gpointer self);
    static void web_process_terminated(WebKitWebView*, int reason, gpointer self);
    static int script_dialog(WebKitWebView*, gpointer dialog, gpointer self);
    static int authenticate(WebKitWebView*, gpointer request, gpointer self);
    static int print(WebKitWebView*, gpointer operation, gpointer self);
    static void probe_answered(GObject* view, GAsyncResult* result, gpointer self);
    static int probe_timed_out(gpointer self);
    static int tell_cancelled(gpointer self);
    void ConnectPageRules();
    // A request of the program, from the moment it goes out until its end
    // is told. Only the engine's own word ties an event to it: the
    // navigation the engine decides for its address after it went out, and
    // the page committed from that address. The view's address, which the
    // engine shows as the request's as soon as it is asked for, says
    // nothing of whose event it is.
    struct Request {
        enum class Stage { Sent, Decided, Committed };
        LoadId id = 0;
        std::string asked;  // as the program asked for it
        std::string engine; // as the engine decided on it
        std::vector<std::string> redirects;
        Stage stage = Stage::Sent;
        bool Asked(const std::string& address) const {
            return address == asked || address == engine;
        }
        bool Is(const std::string& address) const;
    };
    // `address` is the one the request in flight asked for, in whatever
    // writing.
    bool AskedFor(const std::string& address) const;
    // The engine decides on a navigation to `address`; true where it is
    // the request's.
    bool Deciding(const std::string& address, bool redirect);
    // The page the view shows now came of the request's navigation: its
    // main resource is at one of the request's addresses, or, for the empty
    // page the engine shows where it will not open an address, the page
    // was asked for at one.
    bool Shows(const Request& request) const;
    bool ShowsNote() const;
    void started();
    void committed();
    void finished();
    // The request's page has finished loading.
    void Ended();
    // A navigation to `uri` failed (with the engine's `error`, where it
    // gave one): the request's, the one it replaced, or nobody's.
    void failed(const std::u16string& reason, bool cancelled, const char* uri,
                const GError* error = nullptr);
    // The request `id` failed: told, and, unless it was cancelled, a note
    // about it shown in its place.
    void Fail(LoadId id, const std::u16string& reason, bool cancelled, const std::string& uri);
    // Has the next page read for `question` from inside, as its load event
    // ends (in a script world of its own, so the page's scripts cannot see
    // it): the answer comes before the engine tells the load's end, and the
    // end is told at once. Without a question, nothing is read.
    void ReadAtLoad(const PageQuestion* question);
    static void read_posted(WebKitUserContentManager*, WebKitJavascriptResult* answer,
                            gpointer self);
    // Reads the page that just ended for its load's question (in the same
    // world), then tells its end: for a page whose load event never reached
    // the reader (a page that stopped it), and for the answer's limit.
    void ReadThenTell(LoadId id, PageEnd end, const PageQuestion& question);
    static void read_answered(GObject* view, GAsyncResult* result, gpointer self);
    static int read_timed_out(gpointer self);
    void EndRead(PageReading reading);
    // Tells a page's end, its picture and look to come from its drawn frame
    // where the load wants them.
    void TellEnd(LoadId id, const PageEnd& end, const PageQuestion& question);
    int RetryAfter() const;
    // The address a service page navigates to (or a request of ours) may be
    // shown: http and https, the empty page, and what the program asked for.
    bool Allowed(const std::string& uri) const;
    void Navigate(LoadId id, std::string uri);
    // Requests wait while the first page loads, or while the process of a
    // page given up is asked whether it still answers.
    bool held() const { return !first_page_ended_ || probe_ != nullptr; }
    // What held the requests is over: the one that waited goes out.
    void Release();
    void EndProbe(bool answered);
    // Ends the web process; the next request starts a fresh one.
    void EndProcess();
    // The request `id` failed: for its proxy (told first, in the program's
    // words), or as the engine said. Where the proxy has to be looked at
    // first, that is told later.
    void FailThroughProxy(LoadId id, const std::u16string& reason, bool cancelled,
                          const std::string& uri, const GError* error);
    // The page of request `id` that loaded with `status` is its proxy's
    // refusal: told as its failure, and true.
    bool EndedThroughProxy(LoadId id, int status, const std::string& uri);
    // The request whose proxy is being looked at ends as cancelled.
    void DropCheck();
    // A request that never went out fails as cancelled, from the loop, as
    // the engine reports a replaced load.
    void CancelQueued();

    WebKitWebView* view_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
    bool own_network_ = false;
    std::unique_ptr<ProxyExit> exit_; // the requests' way out
    LoadId checking_ = 0;             // failed; its proxy is being looked at
    LoadId last_id_ = 0;
    Request request_;  // the request in flight; id 0 when there is none
    Request replaced_; // the one it replaced before it ended
    // The load whose page is on its way or shown: what the page does is
    // told for it (0 for none of the program's).
    LoadId current_ = 0;
    bool own_page_ = false; // the page committed last is one a page went to itself
    bool first_page_ended_ = false;
    LoadId queued_ = 0; // asked for while the first page loads
    std::string queued_uri_;
    std::vector<LoadId> cancelled_; // queued requests to report as cancelled
    unsigned cancel_source_ = 0;
    GCancellable* probe_ = nullptr; // the question to a given-up page's process
    unsigned probe_timer_ = 0;
    std::string refused_scheme_; // a redirect of the load in progress went there
    // Questions of the requests whose pages have not ended yet.
    std::vector<std::pair<LoadId, PageQuestion>> questions_;
    // The reader that goes with the next page, and what it said of the
    // page loading now.
    std::string reader_;
    WebKitUserScript* reader_script_ = nullptr;
    PageReading posted_{PageShows::NotAsked, {}};
    // A page being read: its end is told once the answer is in.
    GCancellable* read_ = nullptr;
    unsigned read_timer_ = 0;
    LoadId read_id_ = 0;
    PageEnd read_end_;
    PageQuestion read_question_; // what the page being read was asked
    // Its pages' pictures and looks.
    std::unique_ptr<DrawnFrames> frames_;
};

} // namespace quillet

// The embedded browser: one WebKitGTK view and its signals, turned into the
// program's load events. Nothing else in the program includes WebKit.
#pragma once

#include "browser/browser.h"

#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quillet {

class WebView : public Browser {
public:
    // The address loaded when the view is made.
    static constexpr const char16_t* DefaultUrl = u"about:blank";

    // Starts the engine (an ephemeral, sandboxed web context: no cache, no
    // cookies or storage kept after exit) and loads DefaultUrl. Throws Error
    // when the engine cannot be started.
    WebView();
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    Gtk::Widget& widget() { return *widget_; }

    LoadId Load(const std::u16string& url) override;

    // The main frame's address now.
    std::u16string MainFrameUrl() const;

    // The main frame finished loading: the load's id (0 for a navigation the
    // program did not ask for) and the main frame's URL.
    sigc::signal<void(LoadId, const std::u16string&)> OnLoadEnd;
    // The main frame's load failed, was cancelled, or its web process died.
    sigc::signal<void(LoadId)> OnLoadError;

private:
    static void load_changed(WebKitWebView*, int event, gpointer self);
    static int load_failed(WebKitWebView*, int event, char* uri, GError* error, gpointer self);
    static int decide_policy(WebKitWebView*, GObject* decision, int type, gpointer self);
    static void web_process_terminated(WebKitWebView*, int reason, gpointer self);

    WebKitWebView* view_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
    LoadId last_id_ = 0;
    LoadId awaiting_start_ = 0; // asked for, not started yet
    LoadId current_ = 0;        // the navigation in progress
    bool current_failed_ = false;
};

} // namespace quillet

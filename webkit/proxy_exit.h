// A view's way out through a proxy: the engine's proxy settings, and whose
// fault a load's failure was. A fault is the proxy's only where the engine's
// word, or a look at the proxy, leaves no doubt; a site that fails through a
// working proxy is the site's failure.
#pragma once

#include "browser/proxy.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitAuthenticationRequest WebKitAuthenticationRequest;
typedef struct _WebKitURIResponse WebKitURIResponse;

namespace quillet {

class ProxyRelay;

class ProxyExit {
public:
    explicit ProxyExit(WebKitWebView* view);
    // A check under way ends unheard.
    ~ProxyExit();
    ProxyExit(const ProxyExit&) = delete;
    ProxyExit& operator=(const ProxyExit&) = delete;

    // From the next load on, the view's requests go through `proxy`; none:
    // as the desktop's settings say. The proxy it has changes nothing.
    // Throws Error where the engine would not take it (it would then go
    // directly).
    void Set(const std::optional<Proxy>& proxy);

    // A load of the view's goes out: what the proxy did before is no news.
    void Started();
    // The engine asks for credentials. Where the proxy asks (the view
    // never gives the engine a proxy's credentials) or a site's asking means
    // the proxy turned them down, the request is cancelled, the load fails
    // for its proxy, and this is true.
    bool Authenticate(WebKitAuthenticationRequest* request);
    // The response of the main resource: the proxy's own answer to a
    // tunnel it did not open comes as one.
    void Responded(WebKitURIResponse* response);

    // What became of a failed load: failed for its proxy, or as the engine
    // said (`cancelled` where it said so). Told at once, or once the proxy
    // has been looked at: a SOCKS proxy's errors name the proxy's
    // connections and the site's alike.
    using Verdict = std::function<void(std::optional<ProxyFault> fault, bool cancelled)>;
    void Failed(const GError* error, bool cancelled, Verdict verdict);
    // The status a working proxy answered this load's tunnel with; 0 where
    // it opened the tunnel, or none was asked for.
    int TunnelStatus() const { return tunnel_status_; }
    // A page that loaded with `status` may be the proxy's refusal.
    std::optional<ProxyFault> Finished(int status) const;
    // The look at the proxy ends unheard.
    void Drop();

private:
    void Look(Verdict verdict);
    void Looked(std::optional<ProxyFault> fault);
    static void connected(GObject* client, GAsyncResult* result, gpointer self);
    static int look_timed_out(gpointer self);

    WebKitWebView* view_;
    std::optional<Proxy> proxy_;
    bool set_ = false;                  // the engine was told proxy_
    std::unique_ptr<ProxyRelay> relay_; // for an HTTP proxy with credentials
    // This load: the proxy turned the credentials down, or answered the
    // tunnel with this status.
    bool credentials_ = false;
    int tunnel_status_ = 0;
    GCancellable* look_ = nullptr;
    unsigned look_timer_ = 0;
    Verdict looked_;
};

} // namespace quillet

#include "webkit/proxy_exit.h"

#include "base/error.h"
#include "webkit/proxy_relay.h"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace quillet {

namespace {

// How long a proxy that may be out of reach has to take a connection.
constexpr guint kLookMs = 3000;

std::string Escaped(const std::string& text) {
    const std::unique_ptr<char, decltype(&g_free)> escaped(
        g_uri_escape_string(text.c_str(), nullptr, FALSE), &g_free);
    return escaped.get();
}

// The address the engine is given. A SOCKS proxy's credentials can only go
// in it, escaped. An HTTP proxy's never do: the engine would ask the proxy
// for the proxy's own address and show its page. Those go by the relay.
std::string EngineAddress(const Proxy& proxy, const ProxyRelay* relay) {
    if (relay)
        return relay->Address();
    if (proxy.kind == Proxy::Kind::Http)
        return "http://" + proxy.Name();
    std::string credentials;
    if (!proxy.user.empty() || !proxy.password.empty())
        credentials = Escaped(proxy.user) + ":" + Escaped(proxy.password) + "@";
    return "socks5://" + credentials + proxy.Name();
}

bool HasCredentials(const Proxy& proxy) {
    return !proxy.user.empty() || !proxy.password.empty();
}

enum class Blame { Nobody, Proxy, Look };
struct Judgement {
    Blame blame = Blame::Nobody;
    ProxyFault fault = ProxyFault::Unreachable;
};

// What the engine's error says of the proxy. Through an HTTP proxy the
// engine connects to the proxy alone, so a connection it could not make is
// the proxy's; a site the proxy could not reach comes back as the proxy's
// page. A SOCKS proxy opens the connection to the site inside the engine's
// own, and the engine tells one failure like the other: the proxy is looked
// at to tell them apart. A timeout may be a site's TLS that never answers.
Judgement Judge(Proxy::Kind kind, const GError* error) {
    const bool http = kind == Proxy::Kind::Http;
    if (!error)
        return {};
    if (error->domain == G_RESOLVER_ERROR)
        return {http ? Blame::Proxy : Blame::Look, ProxyFault::Unreachable};
    if (error->domain != G_IO_ERROR)
        return {};
    switch (error->code) {
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
        return {Blame::Proxy, ProxyFault::Credentials};
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return {Blame::Proxy, ProxyFault::Refused};
    case G_IO_ERROR_CONNECTION_REFUSED:
        return {http ? Blame::Proxy : Blame::Look, ProxyFault::Refused};
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return {http ? Blame::Proxy : Blame::Look, ProxyFault::Unreachable};
    case G_IO_ERROR_CANCELLED: // the engine gave up connecting
    case G_IO_ERROR_TIMED_OUT:
        return {Blame::Look, ProxyFault::Unreachable};
    default:
        return {};
    }
}

// The proxy's answer to a tunnel it did not open.
std::optional<ProxyFault> TunnelFault(int status) {
    switch (status) {
    case 401: // tinyproxy's answer to credentials it turns down
    case 407:
        return ProxyFault::Credentials;
    case 403:
    case 405:
        return ProxyFault::Refused;
    default:
        return std::nullopt; // 5xx: the proxy could not reach the site
    }
}

} // namespace

ProxyExit::ProxyExit(WebKitWebView* view) : view_(view) {}

ProxyExit::~ProxyExit() {
    Drop();
}

void ProxyExit::Set(const std::optional<Proxy>& proxy) {
    // The engine is told of a change only: a relay made anew would cost a
    // lane its session with the proxy.
    if (set_ && proxy == proxy_)
        return;
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view_);
    if (!proxy) {
        // As without a list of proxies: the desktop's settings.
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        proxy_.reset();
        relay_.reset();
        set_ = true;
        return;
    }
    std::unique_ptr<ProxyRelay> relay;
    if (proxy->kind == Proxy::Kind::Http && HasCredentials(*proxy))
        relay = std::make_unique<ProxyRelay>(*proxy);
    // No host goes around it, loopback included.
    const char* const none[] = {nullptr};
    const std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)>
        settings(
            webkit_network_proxy_settings_new(EngineAddress(*proxy, relay.get()).c_str(), none),
            &webkit_network_proxy_settings_free);
    if (!settings)
        throw Error("The browser engine does not take the proxy " + proxy->Name());
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
    proxy_ = proxy;
    relay_ = std::move(relay);
    set_ = true;
}

void ProxyExit::Started() {
    credentials_ = false;
    tunnel_status_ = 0;
    if (relay_)
        relay_->Forget();
}

bool ProxyExit::Authenticate(WebKitAuthenticationRequest* request) {
    if (!proxy_ || proxy_->kind != Proxy::Kind::Http)
        return false;
    // The relay has given the proxy its credentials already: a proxy that
    // still asks turned them down. tinyproxy turns them down with a site's
    // 401, which only the relay can tell from a site's own.
    const bool turned_down = webkit_authentication_request_is_for_proxy(request) ||
                             (relay_ && relay_->Fault() == ProxyFault::Credentials);
    if (!turned_down)
        return false;
    credentials_ = true;
    webkit_authentication_request_cancel(request);
    return true;
}

void ProxyExit::Responded(WebKitURIResponse* response) {
    if (!proxy_ || proxy_->kind != Proxy::Kind::Http)
        return;
    // A tunnel refused ends the load with the proxy's status and none of
    // its headers, as if the site had answered.
    const char* uri = webkit_uri_response_get_uri(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    SoupMessageHeadersIter each;
    const char *name = nullptr, *value = nullptr;
    const bool none = !headers || (soup_message_headers_iter_init(&each, headers),
                                   !soup_message_headers_iter_next(&each, &name, &value));
    if (uri && g_str_has_prefix(uri, "https:") && none)
        tunnel_status_ = static_cast<int>(webkit_uri_response_get_status_code(response));
}

void ProxyExit::Failed(const GError* error, bool cancelled, Verdict verdict) {
    if (!proxy_)
        return verdict(std::nullopt, cancelled);
    if (credentials_) // the load was cancelled for it
        return verdict(ProxyFault::Credentials, false);
    if (cancelled)
        return verdict(std::nullopt, true);
    if (tunnel_status_ >= 400)
        return verdict(TunnelFault(tunnel_status_), false);
    // The engine reaches the relay always; the relay knows the rest.
    if (relay_)
        return verdict(relay_->Fault(), false);
    const Judgement judged = Judge(proxy_->kind, error);
    switch (judged.blame) {
    case Blame::Nobody:
        return verdict(std::nullopt, false);
    case Blame::Proxy:
        return verdict(judged.fault, false);
    case Blame::Look:
        return Look(std::move(verdict));
    }
}

std::optional<ProxyFault> ProxyExit::Finished(int status) const {
    if (!proxy_ || proxy_->kind != Proxy::Kind::Http)
        return std::nullopt;
    // A site has no business asking for a proxy's credentials.
    if (status == 407 || (status == 401 && relay_ && relay_->Fault() == ProxyFault::Credentials))
        return ProxyFault::Credentials;
    return std::nullopt;
}

void ProxyExit::Look(Verdict verdict) {
    Drop();
    looked_ = std::move(verdict);
    look_ = g_cancellable_new();
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_enable_proxy(client, FALSE); // the proxy itself, not the user's
    GSocketConnectable* address = g_network_address_new(proxy_->host.c_str(), proxy_->port);
    g_socket_client_connect_async(client, address, look_, &ProxyExit::connected, this);
    g_object_unref(address);
    g_object_unref(client); // the connection under way holds it
    look_timer_ = g_timeout_add(kLookMs, &ProxyExit::look_timed_out, this);
}

void ProxyExit::connected(GObject* client, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, &error);
    if (connection)
        g_object_unref(connection);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool refused = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
    const bool failed = error != nullptr;
    if (error)
        g_error_free(error);
    if (cancelled)
        return; // dropped (and the view may be gone), or timed out
    auto* exit = static_cast<ProxyExit*>(self);
    // A proxy that takes connections works: the site failed through it.
    if (!failed)
        return exit->Looked(std::nullopt);
    exit->Looked(refused ? ProxyFault::Refused : ProxyFault::Unreachable);
}

int ProxyExit::look_timed_out(gpointer self) {
    auto* exit = static_cast<ProxyExit*>(self);
    exit->look_timer_ = 0;
    exit->Looked(ProxyFault::Unreachable);
    return G_SOURCE_REMOVE;
}

void ProxyExit::Looked(std::optional<ProxyFault> fault) {
    Verdict verdict = std::exchange(looked_, {});
    Drop();
    if (verdict)
        verdict(fault, false);
}

void ProxyExit::Drop() {
    if (look_timer_)
        g_source_remove(std::exchange(look_timer_, 0));
    if (look_) {
        g_cancellable_cancel(look_);
        g_object_unref(std::exchange(look_, nullptr));
    }
    looked_ = {};
}

} // namespace quillet

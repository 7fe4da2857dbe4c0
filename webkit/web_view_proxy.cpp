// The view's way out: its requests go directly or through a proxy.
#include "webkit/web_view.h"

#include <webkit2/webkit2.h>

#include <glib.h>

#include <memory>
#include <string>

namespace quillet {

namespace {

std::string Escaped(const std::string& text) {
    const std::unique_ptr<char, decltype(&g_free)> escaped(
        g_uri_escape_string(text.c_str(), nullptr, FALSE), &g_free);
    return escaped.get();
}

// The address the engine is given: an HTTP proxy's credentials go by the
// view's authenticate signal, never in its address (the engine would then
// ask the proxy for its own address and show its page). A SOCKS proxy's
// can only go in its address.
std::string EngineAddress(const Proxy& proxy) {
    if (proxy.kind == Proxy::Kind::Http)
        return "http://" + proxy.Name();
    std::string credentials;
    if (!proxy.user.empty() || !proxy.password.empty())
        credentials = Escaped(proxy.user) + ":" + Escaped(proxy.password) + "@";
    return "socks5://" + credentials + proxy.Name();
}

} // namespace

void WebView::SetProxy(const std::optional<Proxy>& proxy) {
    // The engine is told of a change only.
    if (proxy == proxy_ && proxy_set_)
        return;
    proxy_ = proxy;
    proxy_set_ = true;
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view_);
    if (!proxy) {
        // As without a list of proxies: the desktop's settings.
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        return;
    }
    // No host goes around it, loopback included.
    const char* const none[] = {nullptr};
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(EngineAddress(*proxy).c_str(), none);
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

} // namespace quillet

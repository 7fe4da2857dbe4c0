// The view's way out: its requests go directly or through a proxy, and a
// load that failed for its proxy says so before it fails.
#include "base/error.h"
#include "base/utf.h"
#include "texts/page_texts.h"
#include "webkit/proxy_exit.h"
#include "webkit/web_context.h"
#include "webkit/web_view.h"

#include <utility>

namespace quillet {

namespace {

std::u16string_view Why(ProxyFault fault) {
    switch (fault) {
    case ProxyFault::Unreachable:
        return texts::kProxyUnreachable;
    case ProxyFault::Refused:
        return texts::kProxyRefused;
    case ProxyFault::Credentials:
        return texts::kProxyCredentials;
    }
    return texts::kProxyUnreachable;
}

} // namespace

void WebView::SetProxy(const std::optional<Proxy>& proxy) {
    // On the shared network side it would be every view's proxy.
    if (proxy && !own_network_)
        throw Error("A browser on the shared network goes through no proxy of its own");
    exit_->Set(proxy);
}

void WebView::FailThroughProxy(LoadId id, const std::u16string& reason, bool cancelled,
                               const std::string& uri, const GError* error) {
    // The engine's words for a proxy's failure name no credentials, but
    // neither do they say whose it was: the program's own do.
    auto tell = [this, id, reason, uri](std::optional<ProxyFault> fault, bool as_cancelled) {
        FromC([&] {
            if (checking_ == id)
                checking_ = 0;
            // The engine's word for it is "Frame load interrupted".
            if (!fault && !as_cancelled && exit_->TunnelStatus() >= 400)
                return Fail(id, texts::ProxyTunnelFailed(exit_->TunnelStatus()), false, uri);
            if (!fault)
                return Fail(id, reason, as_cancelled, uri);
            OnProxyFault.Emit(id, *fault);
            Fail(id, std::u16string(Why(*fault)), false, uri);
        });
    };
    checking_ = id; // until the verdict is in: told at once, or after a look at the proxy
    exit_->Failed(error, cancelled, std::move(tell));
}

bool WebView::EndedThroughProxy(LoadId id, int status, const std::string& uri) {
    const std::optional<ProxyFault> fault = exit_->Finished(status);
    if (!fault)
        return false;
    OnProxyFault.Emit(id, *fault);
    Fail(id, std::u16string(Why(*fault)), false, uri);
    return true;
}

void WebView::DropCheck() {
    if (checking_ == 0)
        return;
    // Its proxy was being looked at: a load asked for or stopped meanwhile
    // ends it, as it would end a load in flight.
    exit_->Drop();
    cancelled_.push_back(std::exchange(checking_, 0));
    if (cancel_source_ == 0)
        cancel_source_ = g_idle_add(&WebView::tell_cancelled, this);
}

} // namespace quillet

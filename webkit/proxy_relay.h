// A stand-in on 127.0.0.1 for an HTTP proxy that wants credentials.
//
// Given them through its authenticate signal, the engine's HTTP library
// (libsoup 3) puts them on every request it sends from then on, those it
// sends inside an HTTPS tunnel too: the password would reach every HTTPS
// site. So the engine is given this relay, which asks for nothing, and the
// relay adds the credentials to what it passes on to the proxy, which alone
// reads them: the CONNECT that opens a tunnel, and each plain HTTP request.
// Inside a tunnel it passes bytes on, and reads none of them.
//
// It also sees what the engine cannot tell apart: whether the proxy could
// be reached, and whether it turned the credentials down.
#pragma once

#include "browser/proxy.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillet {

class ProxyRelay {
public:
    // Listens at once, on a port of its own; throws Error where it cannot.
    explicit ProxyRelay(const Proxy& proxy);
    // Ends every connection it passes on.
    ~ProxyRelay();
    ProxyRelay(const ProxyRelay&) = delete;
    ProxyRelay& operator=(const ProxyRelay&) = delete;

    // The proxy address to give the engine, without credentials.
    std::string Address() const;

    // What the proxy did since the last Forget(), the worst first: it
    // turned the credentials down, refused a connection or a tunnel, or
    // could not be reached. It is known before the engine has any of the
    // proxy's answer.
    std::optional<ProxyFault> Fault() const;
    void Forget();

private:
    void AcceptLoop();
    void Serve(int client);
    // Passes bytes both ways until the engine closes the connection or the
    // relay stops. The head of the proxy's answer goes through `answer`
    // first.
    void Pass(int client, int upstream,
              const std::function<std::string(const std::string&)>& answer) const;
    // Whether the proxy turns the credentials down: asked for a host that
    // does not exist, it answers 401 or 407 before it looks the host up.
    bool TurnsCredentialsDown() const;
    void Blame(ProxyFault fault);
    bool Stopping() const;

    std::string host_;
    std::uint16_t port_ = 0;
    std::string authorization_; // the header line that goes to the proxy
    int listener_ = -1;
    std::uint16_t own_port_ = 0;
    int stop_ = -1; // readable once the relay stops: every wait ends on it
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable served_;
    int serving_ = 0; // connections whose threads have not ended
    bool credentials_ = false, refused_ = false, unreachable_ = false;
};

} // namespace quillet

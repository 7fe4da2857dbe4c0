#include "webkit/proxy_relay.h"

#include "base/error.h"
#include "webkit/relay_wire.h"

#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quillet {

namespace {

// As long as the engine gives a proxy to answer a connection.
constexpr int kConnectMs = 10'000;
// A request the engine opened a connection for comes at once.
constexpr int kRequestMs = 30'000;
// The question whether the credentials are turned down.
constexpr int kCheckMs = 5'000;

struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

std::string Authorization(const Proxy& proxy) {
    const std::string pair = proxy.user + ":" + proxy.password;
    const std::unique_ptr<gchar, decltype(&g_free)> encoded(
        g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size()), &g_free);
    return std::string("Proxy-Authorization: Basic ") + encoded.get() + "\r\n";
}

} // namespace

ProxyRelay::ProxyRelay(const Proxy& proxy)
    : host_(proxy.host), port_(proxy.port), authorization_(Authorization(proxy)) {
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (stop_ < 0 || listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        if (stop_ >= 0)
            ::close(stop_);
        throw Error("The local relay to the proxy could not be started");
    }
    own_port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ProxyRelay::~ProxyRelay() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t told = ::write(stop_, &one, sizeof one);
    acceptor_.join();
    std::unique_lock lock(mutex_);
    served_.wait(lock, [this] { return serving_ == 0; });
    ::close(listener_);
    ::close(stop_);
}

std::string ProxyRelay::Address() const {
    return "http://127.0.0.1:" + std::to_string(own_port_);
}

std::optional<ProxyFault> ProxyRelay::Fault() const {
    std::lock_guard lock(mutex_);
    if (credentials_)
        return ProxyFault::Credentials;
    if (refused_)
        return ProxyFault::Refused;
    if (unreachable_)
        return ProxyFault::Unreachable;
    return std::nullopt;
}

void ProxyRelay::Forget() {
    std::lock_guard lock(mutex_);
    credentials_ = refused_ = unreachable_ = false;
}

void ProxyRelay::Blame(ProxyFault fault) {
    std::lock_guard lock(mutex_);
    switch (fault) {
    case ProxyFault::Credentials:
        credentials_ = true;
        break;
    case ProxyFault::Refused:
        refused_ = true;
        break;
    case ProxyFault::Unreachable:
        unreachable_ = true;
        break;
    }
}

bool ProxyRelay::Stopping() const {
    pollfd stop{stop_, POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
}

void ProxyRelay::AcceptLoop() {
    while (relay::WaitFor(listener_, POLLIN, stop_, -1)) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (!relay::PeerIsOwnUser(client, own_port_)) {
            ::close(client);
            continue;
        }
        // A thread a connection, let go: the relay waits for them all when
        // it ends.
        std::lock_guard lock(mutex_);
        ++serving_;
        std::thread([this, client] {
            Serve(client);
            std::lock_guard done(mutex_);
            if (--serving_ == 0)
                served_.notify_all(); // the last the thread does with the relay
        }).detach();
    }
}

void ProxyRelay::Serve(int client_fd) {
    const Socket client(client_fd);
    std::string rest;
    const std::optional<std::string> head = relay::ReadHead(client.fd, stop_, kRequestMs, rest);
    if (!head)
        return;
    const bool tunnel = relay::MethodOf(*head) == "CONNECT";
    const bool upgrade = relay::HasHeader(*head, "upgrade");
    int error = 0;
    const Socket upstream(relay::Connect(host_, port_, stop_, kConnectMs, error));
    if (upstream.fd < 0) {
        // The engine sees the connection end without an answer. A name that
        // does not resolve is a proxy out of reach.
        if (!Stopping())
            Blame(error == ECONNREFUSED ? ProxyFault::Refused : ProxyFault::Unreachable);
        return;
    }
    const int on = 1;
    ::setsockopt(upstream.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!relay::SendAll(upstream.fd, relay::RequestOn(*head, tunnel, authorization_) + rest, stop_))
        return;
    Pass(client.fd, upstream.fd, [&](const std::string& answer) {
        const int status = relay::StatusOf(answer);
        // tinyproxy answers credentials it turns down with 401, which a
        // site may send through it too.
        if (status == 407 || (status == 401 && (tunnel || TurnsCredentialsDown())))
            Blame(ProxyFault::Credentials);
        else if (tunnel && (status == 403 || status == 405))
            Blame(ProxyFault::Refused);
        return tunnel || upgrade ? answer : relay::AnswerBack(answer);
    });
}

void ProxyRelay::Pass(int client, int upstream,
                      const std::function<std::string(const std::string&)>& answer) const {
    bool from_upstream = true, answered = false;
    std::string head;
    char buffer[16 * 1024];
    for (;;) {
        pollfd polls[3] = {
            {stop_, POLLIN, 0}, {client, POLLIN, 0}, {from_upstream ? upstream : -1, POLLIN, 0}};
        if (::poll(polls, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (polls[0].revents != 0)
            return;
        for (int side = 1; side <= 2; ++side) {
            if (polls[side].revents == 0)
                continue;
            const int from = side == 1 ? client : upstream, to = side == 1 ? upstream : client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got < 0)
                return;
            std::string out(buffer, static_cast<std::size_t>(got));
            if (side == 2 && !answered) {
                // The answer's head goes on whole, once it has been read.
                head += out;
                const std::size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos && got > 0 && head.size() < 64 * 1024)
                    continue;
                answered = true;
                out = end == std::string::npos
                          ? head
                          : answer(head.substr(0, end + 4)) + head.substr(end + 4);
            }
            if (!out.empty() && !relay::SendAll(to, out, stop_))
                return;
            // The engine closes a connection it has done with, a load it
            // gave up included: the proxy's answer goes nowhere then.
            if (got == 0 && side == 1)
                return;
            if (got == 0) {
                ::shutdown(to, SHUT_WR);
                from_upstream = false;
            }
        }
    }
}

bool ProxyRelay::TurnsCredentialsDown() const {
    int error = 0;
    const Socket check(relay::Connect(host_, port_, stop_, kCheckMs, error));
    if (check.fd < 0)
        return false;
    // A name that never resolves (RFC 2606): no site is asked anything.
    const std::string host = "quillet-credentials-check.invalid";
    const std::string request = "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n" +
                                authorization_ + "Connection: close\r\n\r\n";
    std::string rest;
    if (!relay::SendAll(check.fd, request, stop_))
        return false;
    const std::optional<std::string> head = relay::ReadHead(check.fd, stop_, kCheckMs, rest);
    const int status = head ? relay::StatusOf(*head) : 0;
    return status == 401 || status == 407;
}

} // namespace quillet

#include "webkit/relay_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace quillet::relay {

namespace {

// Longer heads are no HTTP the relay passes on.
constexpr std::size_t kLongestHead = 64 * 1024;

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The lines of a head, without its blank last one.
std::vector<std::string> Lines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string NameOf(const std::string& line) {
    const std::size_t colon = line.find(':');
    std::string name = Lower(line.substr(0, colon == std::string::npos ? 0 : colon));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

// The head without the header lines named in `drop` (lower case), and with
// `more` (whole lines) at its end.
std::string Without(const std::string& head, const std::vector<std::string_view>& drop,
                    const std::string& more) {
    const std::vector<std::string> lines = Lines(head);
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0 && std::find(drop.begin(), drop.end(), NameOf(lines[k])) != drop.end())
            continue;
        out += lines[k] + "\r\n";
    }
    return out + more + "\r\n";
}

int ConnectOne(const addrinfo& address, int stop, int timeout_ms, int& error) {
    const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    if (!WaitFor(fd, POLLOUT, stop, timeout_ms)) {
        error = ETIMEDOUT;
        ::close(fd);
        return -1;
    }
    int result = 0;
    socklen_t size = sizeof result;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
    if (result != 0) {
        error = result;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The user of the socket at the other end of a connection to the relay's
// port, the one whose own end is `peer`: asked of the kernel's socket
// diagnostics for that one socket.
std::optional<uid_t> DiagnosedOwner(const sockaddr_in& peer, std::uint16_t own_port) {
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return std::nullopt;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 ask;
    } question{};
    question.head.nlmsg_len = sizeof question;
    question.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.head.nlmsg_flags = NLM_F_REQUEST;
    question.ask.sdiag_family = AF_INET;
    question.ask.sdiag_protocol = IPPROTO_TCP;
    question.ask.idiag_states = ~0u;
    question.ask.id.idiag_sport = peer.sin_port;
    question.ask.id.idiag_dport = htons(own_port);
    question.ask.id.idiag_src[0] = peer.sin_addr.s_addr;
    question.ask.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    question.ask.id.idiag_cookie[0] = question.ask.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    alignas(nlmsghdr) char answer[1024];
    std::optional<uid_t> owner;
    if (::send(link, &question, sizeof question, 0) == static_cast<ssize_t>(sizeof question)) {
        const ssize_t got = ::recv(link, answer, sizeof answer, 0);
        const auto* head = reinterpret_cast<const nlmsghdr*>(answer);
        if (got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) &&
            head->nlmsg_type == SOCK_DIAG_BY_FAMILY)
            owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(head))->idiag_uid;
    }
    ::close(link);
    return owner;
}

// The same from the kernel's table of TCP sockets, where the diagnostics
// are not there: slower, a line for every socket of the machine.
std::optional<uid_t> TabledOwner(const sockaddr_in& peer, std::uint16_t own_port) {
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(remote, sizeof remote, "%08X:%04X", htonl(INADDR_LOOPBACK), own_port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (from == local && to == remote)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

} // namespace

bool WaitFor(int fd, short events, int stop, int timeout_ms) {
    for (;;) {
        pollfd polls[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(polls, 2, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || polls[1].revents != 0)
            return false;
        return (polls[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool SendAll(int fd, std::string_view data, int stop) {
    while (!data.empty()) {
        if (!WaitFor(fd, POLLOUT, stop, -1))
            return false;
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> ReadHead(int fd, int stop, int timeout_ms, std::string& rest) {
    std::string head;
    char buffer[8192];
    for (;;) {
        const std::size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            rest = head.substr(end + 4);
            head.resize(end + 4);
            return head;
        }
        if (head.size() > kLongestHead || !WaitFor(fd, POLLIN, stop, timeout_ms))
            return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(got));
    }
}

int Connect(const std::string& host, std::uint16_t port, int stop, int timeout_ms, int& error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    error = 0;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ConnectOne(*a, stop, timeout_ms, error);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

bool PeerIsOwnUser(int fd, std::uint16_t own_port) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET)
        return false;
    std::optional<uid_t> owner = DiagnosedOwner(peer, own_port);
    if (!owner)
        owner = TabledOwner(peer, own_port);
    return owner == ::getuid();
}

std::string MethodOf(const std::string& head) {
    const std::size_t space = head.find(' ');
    return space == std::string::npos || space > head.find("\r\n") ? "" : head.substr(0, space);
}

int StatusOf(const std::string& head) {
    if (head.rfind("HTTP/", 0) != 0)
        return 0;
    const std::size_t space = head.find(' ');
    if (space == std::string::npos || space + 4 > head.size())
        return 0;
    int status = 0;
    for (std::size_t k = space + 1; k < space + 4; ++k) {
        if (head[k] < '0' || head[k] > '9')
            return 0;
        status = status * 10 + (head[k] - '0');
    }
    return status;
}

bool HasHeader(const std::string& head, std::string_view name) {
    const std::vector<std::string> lines = Lines(head);
    return std::any_of(lines.begin() + (lines.empty() ? 0 : 1), lines.end(),
                       [&](const std::string& line) { return NameOf(line) == name; });
}

std::string RequestOn(const std::string& head, bool tunnel, const std::string& authorization) {
    // An upgrade (a WebSocket) keeps its connection: it is one request.
    if (tunnel || HasHeader(head, "upgrade"))
        return Without(head, {"proxy-authorization"}, authorization);
    return Without(head, {"proxy-authorization", "connection", "proxy-connection", "keep-alive"},
                   authorization + "Connection: close\r\n");
}

std::string AnswerBack(const std::string& head) {
    return Without(head, {"connection", "proxy-connection", "keep-alive"}, "Connection: close\r\n");
}

} // namespace quillet::relay

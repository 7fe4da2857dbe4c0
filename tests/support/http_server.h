// A small HTTP server on loopback for the browser tests: fixed pages by
// path, optional delays, and a log of every request with its arrival time.
// It can answer as several web hosts (127.0.0.1, 127.0.0.2, ...) on one port,
// since the program asks one host one page at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::testing {

class HttpServer {
public:
    struct Page {
        std::string body;
        int delay_ms = 0;
        std::string content_type = "text/html; charset=utf-8";
        std::string headers = {}; // more header lines, each ending in CR LF
        int status = 200;
        // Answered only once this many requests for its path are in at once
        // (or the server stops): loads that reach it went out together.
        int together = 0;
    };
    struct Request {
        std::string target; // path and query
        std::chrono::steady_clock::time_point at;
        int host = 0;     // which of the server's hosts was asked
        int asker = 0;    // who the test said was asking then
        std::string peer; // the address it came from: a proxy's outgoing one
        std::string head; // its request line and headers, as they came
    };

    explicit HttpServer(int hosts = 1) {
        // The first host picks the port; the others take the same one, and
        // where one of them has it in use already, all start again.
        for (int tries = 0; tries < 20 && listeners_.empty(); ++tries) {
            int port = 0;
            for (int host = 0; host < hosts; ++host) {
                const int fd = listen_on(host, port);
                if (fd < 0) {
                    for (const int open : listeners_)
                        ::close(open);
                    listeners_.clear();
                    break;
                }
                listeners_.push_back(fd);
            }
            port_ = port;
        }
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~HttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return serving_ == 0; });
        for (const int fd : listeners_)
            ::close(fd);
    }

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // The address of `target` on host number `host` (0 is 127.0.0.1).
    std::string url(const std::string& target, int host = 0) const {
        return "http://127.0.0." + std::to_string(host + 1) + ":" + std::to_string(port_) + target;
    }

    // The requests from now on are `asker`'s, as the test knows who asks.
    void set_asker(int asker) {
        std::lock_guard lock(mutex_);
        asker_ = asker;
    }

    // Serves `page` for this path, whatever the query.
    void add(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }

    // Requests whose target starts with `prefix`, in arrival order.
    std::vector<Request> requests(const std::string& prefix = "/") const {
        std::lock_guard lock(mutex_);
        std::vector<Request> out;
        for (const auto& r : requests_)
            if (r.target.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    // The most requests it answered at one moment: of the pages it was given
    // in all (not what those pages fetch, nor an icon), and of anything on
    // any one host.
    int most_at_once() const {
        std::lock_guard lock(mutex_);
        return most_at_once_;
    }
    int most_at_once_on_a_host() const {
        std::lock_guard lock(mutex_);
        return most_at_once_on_a_host_;
    }

private:
    // A listening socket on 127.0.0.(host + 1); port 0 picks one and is set.
    static int listen_on(int host, int& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<unsigned>(host));
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 64) != 0) {
            ::close(fd);
            return -1;
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        return fd;
    }

    void accept_loop() {
        std::vector<pollfd> polls;
        for (const int fd : listeners_)
            polls.push_back({fd, POLLIN, 0});
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            if (::poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            for (std::size_t host = 0; host < polls.size(); ++host) {
                if (!(polls[host].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const int fd = ::accept4(polls[host].fd, reinterpret_cast<sockaddr*>(&from), &size,
                                         SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                char peer[INET_ADDRSTRLEN] = "";
                ::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
                // A thread a connection, let go: a long benchmark makes
                // thousands, and a finished one must not keep its stack.
                std::lock_guard lock(mutex_);
                ++serving_;
                std::thread([this, fd, host, address = std::string(peer)] {
                    serve(fd, static_cast<int>(host), address);
                    std::lock_guard done(mutex_);
                    if (--serving_ == 0)
                        wake_.notify_all(); // the last the thread does with the server
                }).detach();
            }
        }
    }

    void serve(int fd, int host, const std::string& peer) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const auto first_space = head.find(' ');
        const auto second_space = head.find(' ', first_space + 1);
        if (first_space == std::string::npos || second_space == std::string::npos) {
            ::close(fd);
            return;
        }
        const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
        const std::string path = target.substr(0, target.find('?'));
        Page page{"<!DOCTYPE html><title>ok</title>ok", 0, "text/html; charset=utf-8", ""};
        bool found = false;
        {
            std::unique_lock lock(mutex_);
            requests_.push_back({target, std::chrono::steady_clock::now(), host, asker_, peer,
                                 head.substr(0, head.find("\r\n\r\n"))});
            most_at_once_on_a_host_ = std::max(most_at_once_on_a_host_, ++at_once_on_[host]);
            if (auto it = pages_.find(path); it != pages_.end()) {
                page = it->second;
                found = true;
                most_at_once_ = std::max(most_at_once_, ++at_once_);
            }
            ++in_on_[path];
            wake_.notify_all();
            if (page.together > 0)
                wake_.wait(lock, [&] { return stopping_ || in_on_[path] >= page.together; });
            if (page.delay_ms > 0)
                wake_.wait_for(lock, std::chrono::milliseconds(page.delay_ms),
                               [this] { return stopping_; });
        }
        const std::string status = !found && path != "/" ? "404 Not Found"
                                   : page.status == 200  ? "200 OK"
                                                         : std::to_string(page.status) + " Status";
        const std::string response =
            "HTTP/1.1 " + status + "\r\nContent-Type: " + page.content_type +
            "\r\nContent-Length: " + std::to_string(page.body.size()) +
            "\r\nConnection: close\r\n" + page.headers + "\r\n" + page.body;
        std::size_t sent = 0;
        while (sent < response.size()) {
            const ssize_t n =
                ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        if (found)
            --at_once_;
        --at_once_on_[host];
        --in_on_[path];
    }

    std::vector<int> listeners_; // one per host
    int port_ = 0;
    std::thread acceptor_;
    int serving_ = 0; // connections whose threads have not ended
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Page> pages_;
    std::vector<Request> requests_;
    int at_once_ = 0;
    int most_at_once_ = 0;
    int asker_ = 0;
    std::map<int, int> at_once_on_;
    std::map<std::string, int> in_on_; // requests in, by path
    int most_at_once_on_a_host_ = 0;
};

} // namespace quillet::testing

// A small HTTP server on 127.0.0.1 for the browser tests: fixed pages by
// path, optional delays, and a log of every request with its arrival time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    };
    struct Request {
        std::string target; // path and query
        std::chrono::steady_clock::time_point at;
    };

    HttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~HttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        for (auto& t : workers_)
            t.join();
        ::close(listener_);
    }

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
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

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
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
            requests_.push_back({target, std::chrono::steady_clock::now()});
            if (auto it = pages_.find(path); it != pages_.end()) {
                page = it->second;
                found = true;
            }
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
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Page> pages_;
    std::vector<Request> requests_;
};

} // namespace quillet::testing

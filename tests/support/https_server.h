// An HTTPS server on 127.0.0.1 with a throwaway certificate that nobody
// trusts (a view that is to load from it is told to ignore that), which
// keeps every request's headers as they came through TLS: what a site sees
// of a request a proxy tunnelled to it.
#pragma once

#include "support/loopback.h"
#include "support/temp_dir.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::testing {

class HttpsServer {
public:
    struct Request {
        std::string peer; // the address it came from: a proxy's outgoing one
        std::string head; // its request line and headers
    };

    HttpsServer() {
        const std::string key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
        if (!MakeThrowawayCertificate(dir_.path()))
            return;
        certificate_ = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr);
        listener_ = g_socket_listener_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        if (certificate_ &&
            g_socket_listener_add_address(listener_, address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        if (port_ != 0)
            acceptor_ = std::thread([this] { Accept(); });
    }
    ~HttpsServer() {
        g_cancellable_cancel(stop_);
        if (acceptor_.joinable())
            acceptor_.join();
        {
            std::unique_lock lock(mutex_);
            served_.wait(lock, [this] { return serving_ == 0; });
        }
        g_socket_listener_close(listener_);
        g_object_unref(listener_);
        if (certificate_)
            g_object_unref(certificate_);
        g_object_unref(stop_);
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    bool running() const { return port_ != 0; }
    std::string url(const std::string& target) const {
        return "https://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Accept() {
        for (;;) {
            GSocketConnection* connection =
                g_socket_listener_accept(listener_, nullptr, stop_, nullptr);
            if (!connection)
                return;
            std::lock_guard lock(mutex_);
            ++serving_;
            std::thread([this, connection] {
                Serve(connection);
                g_object_unref(connection);
                std::lock_guard done(mutex_);
                if (--serving_ == 0)
                    served_.notify_all();
            }).detach();
        }
    }

    void Serve(GSocketConnection* connection) {
        std::string peer;
        if (GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr)) {
            gchar* text = g_inet_address_to_string(
                g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
            peer = text;
            g_free(text);
            g_object_unref(remote);
        }
        GIOStream* tls =
            g_tls_server_connection_new(G_IO_STREAM(connection), certificate_, nullptr);
        if (!tls)
            return;
        std::string head;
        char buffer[4096];
        if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), stop_, nullptr)) {
            GInputStream* in = g_io_stream_get_input_stream(tls);
            while (head.find("\r\n\r\n") == std::string::npos) {
                const gssize got = g_input_stream_read(in, buffer, sizeof buffer, stop_, nullptr);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({peer, head.substr(0, head.find("\r\n\r\n"))});
            }
            const std::string body = "<!DOCTYPE html><title>ok</title>ok";
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                       "Content-Length: " +
                                       std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
            g_output_stream_write_all(g_io_stream_get_output_stream(tls), answer.data(),
                                      answer.size(), nullptr, stop_, nullptr);
        }
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }

    TempDir dir_;
    GTlsCertificate* certificate_ = nullptr;
    GSocketListener* listener_ = nullptr;
    GCancellable* stop_ = g_cancellable_new();
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable served_;
    int serving_ = 0;
    std::vector<Request> requests_;
};

} // namespace quillet::testing

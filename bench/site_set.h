// The services the browser benchmarks visit: loopback web hosts
// (127.0.0.1, 127.0.0.2, ...) serving result pages with a stylesheet, a
// script and an image, optionally behind TLS. Every page's script sends a
// beacon from its load event, so that both sides of a comparison are timed
// from outside, by the same server, the same way.
#pragma once

#include "process_tree.h"
#include "support/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

inline const char* kResultPage =
    "<!DOCTYPE html><html><head><meta charset=utf-8><title>Service</title>"
    "<link rel=stylesheet href=/style.css><script src=/script.js></script></head>"
    "<body><h1>Service</h1><p>A result page of a web service for the site.</p>"
    "<img src=/image.svg width=64 height=64 alt=logo></body></html>";

class SiteSet {
public:
    explicit SiteSet(int hosts) : hosts_(hosts), server_(hosts) {
        server_.add("/style.css", {"body{font:14px sans-serif;margin:2em}h1{color:#234}"
                                   "p{line-height:1.4}img{border:1px solid #ccc}",
                                   0, "text/css"});
        server_.add("/script.js", {"addEventListener('load',function(){"
                                   "navigator.sendBeacon('/loaded'+location.search)});",
                                   0, "text/javascript"});
        server_.add("/image.svg", {"<svg xmlns='http://www.w3.org/2000/svg' width='64' "
                                   "height='64'><circle cx='32' cy='32' r='30' fill='#48c'/></svg>",
                                   0, "image/svg+xml"});
        server_.add("/warm", {"<!DOCTYPE html><title>warm</title>ready"});
        server_.add("/loaded", {"", 0, "text/plain"});
    }
    ~SiteSet() {
        for (const pid_t pid : tls_fronts_)
            ::kill(pid, SIGTERM);
        for (const pid_t pid : tls_fronts_)
            ::waitpid(pid, nullptr, 0);
        if (!tls_dir_.empty())
            std::filesystem::remove_all(tls_dir_);
    }
    SiteSet(const SiteSet&) = delete;
    SiteSet& operator=(const SiteSet&) = delete;

    int hosts() const { return hosts_; }
    testing::HttpServer& server() { return server_; }

    // A service path whose pages take `delay_ms` to come.
    void add_service(const std::string& path, int delay_ms = 0) {
        server_.add(path, {kResultPage, delay_ms});
    }

    // Puts every host behind TLS too (socat, one per host, in front of the
    // same server), with a throwaway certificate for 127.0.0.1..N; returns
    // the certificate's file, which the measured programs are told to trust.
    std::filesystem::path add_tls() {
        tls_dir_ = std::filesystem::temp_directory_path() /
                   ("quillet-bench-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(tls_dir_);
        const auto cert = tls_dir_ / "cert.pem";
        const auto key = tls_dir_ / "key.pem";
        std::string names = "subjectAltName=";
        for (int h = 0; h < hosts_; ++h)
            names += (h ? ",IP:127.0.0." : "IP:127.0.0.") + std::to_string(h + 1);
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt "
                                    "ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                                    "/CN=127.0.0.1 -addext '" +
                                    names + "' -keyout '" + key.string() + "' -out '" +
                                    cert.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw Failure("openssl could not make a certificate");
        tls_port_ = free_port();
        for (int h = 0; h < hosts_; ++h) {
            const std::string host = "127.0.0." + std::to_string(h + 1);
            const std::string listen = "OPENSSL-LISTEN:" + std::to_string(tls_port_) +
                                       ",bind=" + host + ",reuseaddr,fork,cert=" + cert.string() +
                                       ",key=" + key.string() + ",verify=0";
            const std::string forward = "TCP:" + host + ":" + std::to_string(server_.port());
            std::vector<std::string> argv{"/usr/bin/socat", listen, forward};
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            // Quiet: every check that it listens is a handshake cut short.
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int error = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
            posix_spawn_file_actions_destroy(&quiet);
            if (error != 0)
                throw Failure("cannot start socat (the benchmarks' TLS front)");
            tls_fronts_.push_back(pid);
            wait_for_listener(h);
        }
        return cert;
    }

    // Service `path` on host `host` (0-based), asking for page `i`.
    std::string url(const std::string& path, int i, int host, bool tls = false) const {
        const std::string target = path + "?i=" + std::to_string(i) + "&d=site.ru";
        if (!tls)
            return server_.url(target, host);
        return "https://127.0.0." + std::to_string(host + 1) + ":" + std::to_string(tls_port_) +
               target;
    }
    std::string warm_url() const { return server_.url("/warm"); }

    // When the server received the load beacon of page `i`, if it did.
    std::optional<Clock::time_point> beacon(int i) const {
        const std::string target = "/loaded?i=" + std::to_string(i) + "&";
        for (const auto& r : server_.requests("/loaded"))
            if (r.target.rfind(target, 0) == 0)
                return r.at;
        return std::nullopt;
    }

    // The same, for a page that has loaded: the beacon leaves the page as
    // its load ends, so it may come a moment after the browser has told the
    // end. Fails if none comes within 10 s.
    Clock::time_point loaded(int i) const {
        for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            if (const auto at = beacon(i))
                return *at;
        throw Failure("page " + std::to_string(i) + " never reported its load");
    }

private:
    static int free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            ::close(fd);
            throw Failure("no free port for the TLS front");
        }
        ::close(fd);
        return ntohs(addr.sin_port);
    }

    void wait_for_listener(int host) const {
        for (int tries = 0; tries < 500; ++tries) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<unsigned>(host));
            addr.sin_port = htons(static_cast<std::uint16_t>(tls_port_));
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw Failure("the TLS front of host " + std::to_string(host + 1) + " never listened");
    }

    int hosts_;
    testing::HttpServer server_;
    std::filesystem::path tls_dir_;
    int tls_port_ = 0;
    std::vector<pid_t> tls_fronts_;
};

} // namespace quillet::bench

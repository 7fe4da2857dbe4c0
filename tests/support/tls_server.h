// An HTTPS server on 127.0.0.1 with a throwaway certificate that nobody
// trusts: openssl's own test server, for pages whose TLS must fail.
#pragma once

#include "support/loopback.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quillet::testing {

class TlsServer {
public:
    TlsServer() {
        const std::string key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
        if (!MakeThrowawayCertificate(dir_.path()))
            return;
        port_ = FreePort();
        // Made before the fork: the child of a process with threads may only
        // exec.
        const std::string accept = "127.0.0.1:" + std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert",
                     cert.c_str(), "-key", key.c_str(), "-www", "-quiet", nullptr);
            ::_exit(127);
        }
        // Until it listens.
        for (int i = 0; i < 100 && !Listening(static_cast<std::uint16_t>(port_)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~TlsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool running() const { return pid_ > 0 && Listening(static_cast<std::uint16_t>(port_)); }
    std::string url(const std::string& target) const {
        return "https://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace quillet::testing

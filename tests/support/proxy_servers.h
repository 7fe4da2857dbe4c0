// Real proxies on loopback for the tests: Debian's tinyproxy (HTTP) and
// microsocks (SOCKS5), each sending what it carries on from an outgoing
// address of its own (127.0.0.11, 127.0.0.12, ...), so that a test server
// sees by the peer address which one carried a request. Each starts on a
// free port, is there once it listens, and is stopped with its object.
// Beside them, proxies that cannot be used: a closed port, and a listener
// that never takes a connection.
#pragma once

#include "browser/proxy.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quillet::testing {

inline Proxy ProxyAt(Proxy::Kind kind, std::uint16_t port, std::string user = "",
                     std::string password = "") {
    return {kind, "127.0.0.1", port, std::move(user), std::move(password)};
}

// A proxy program run in the foreground, its output in its folder.
class ProxyProcess {
public:
    ~ProxyProcess() { Stop(); }
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    bool running() const { return pid_ > 0 && Listening(port_); }
    std::uint16_t port() const { return port_; }
    // Where it sends what it carries on from.
    const std::string& outgoing() const { return outgoing_; }
    // The proxy as the program is given it.
    Proxy proxy(std::string user = "", std::string password = "") const {
        return ProxyAt(kind_, port_, std::move(user), std::move(password));
    }
    // What it wrote on its standard output and error.
    std::string output() const { return read_bytes(dir_ / "output"); }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

protected:
    ProxyProcess(Proxy::Kind kind, std::string outgoing)
        : kind_(kind), outgoing_(std::move(outgoing)) {}

    // Runs the program `arguments(port)` gives on a free port, trying
    // another where one was taken meanwhile, until it listens.
    template <typename Arguments> void Start(const Arguments& arguments) {
        for (int tries = 0; tries < 5 && pid_ < 0; ++tries) {
            port_ = FreePort();
            const std::vector<std::string> words = arguments(port_);
            std::vector<char*> argv;
            for (const std::string& w : words)
                argv.push_back(const_cast<char*>(w.c_str()));
            argv.push_back(nullptr);
            const std::string output = (dir_ / "output").string();
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            // Everything made before the fork: the child of a process with
            // threads may only exec.
            pid_ = ::fork();
            if (pid_ == 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
                ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            ::close(out);
            if (!Started())
                Stop();
        }
    }

    TempDir dir_;

private:
    bool Started() const {
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0)
                return false; // it ended: the port was taken, or it is not installed
            if (Listening(port_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Proxy::Kind kind_;
    std::string outgoing_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// tinyproxy, its configuration written into its folder. `lines` go into it
// as they are: "BasicAuth user password", "ConnectPort 443", ...
class Tinyproxy : public ProxyProcess {
public:
    explicit Tinyproxy(std::string outgoing, std::vector<std::string> lines = {})
        : ProxyProcess(Proxy::Kind::Http, std::move(outgoing)) {
        Start([&](std::uint16_t port) {
            std::string config = "Port " + std::to_string(port) + "\nListen 127.0.0.1\nBind " +
                                 this->outgoing() +
                                 "\nTimeout 30\nMaxClients 100\nAllow 127.0.0.0/8"
                                 "\nLogLevel Info\nLogFile \"" +
                                 (dir_ / "tinyproxy.log").string() +
                                 "\"\nViaProxyName \"tinyproxy-test\""
                                 "\nDefaultErrorFile \"/usr/share/tinyproxy/default.html\"\n";
            for (const std::string& line : lines)
                config += line + "\n";
            const std::string file = dir_.write("tinyproxy.conf", config).string();
            return std::vector<std::string>{"tinyproxy", "-d", "-c", file};
        });
    }
    std::string log() const { return read_bytes(dir_ / "tinyproxy.log"); }
};

// microsocks; with a user, it takes only those who give the password.
class Microsocks : public ProxyProcess {
public:
    explicit Microsocks(std::string outgoing, std::string user = "", std::string password = "")
        : ProxyProcess(Proxy::Kind::Socks5, std::move(outgoing)) {
        Start([&](std::uint16_t port) {
            std::vector<std::string> words{"microsocks",         "-i", "127.0.0.1",     "-p",
                                           std::to_string(port), "-b", this->outgoing()};
            if (!user.empty())
                words.insert(words.end(), {"-u", user, "-P", password});
            return words;
        });
    }
};

// A listener whose queue is full and that never takes a connection: a
// connection to it is never answered (the kernel drops its SYNs), as to a
// proxy out of reach.
class SilentListener {
public:
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The one place in its queue, taken.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~SilentListener() {
        ::close(filler_);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1, filler_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace quillet::testing

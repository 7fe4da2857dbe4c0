// A proxy's password goes to the proxy alone: to no site, through a tunnel
// or not, to no output of the program or the engine; and the local relay
// that carries it serves its own user only.
#include "support/http_server.h"
#include "support/https_server.h"
#include "support/proxied_views.h"
#include "support/proxy_servers.h"
#include "support/temp_dir.h"
#include "webkit/proxy_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using testing::HttpServer;
using testing::HttpsServer;
using testing::LoadEach;
using testing::Microsocks;
using testing::Tinyproxy;

// Standard output and error, from the processes started while they are
// caught too (GLib writes its debug messages to the output).
class CaughtOutput {
public:
    CaughtOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = ::open((dir_ / "caught").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        for (const int fd : {1, 2}) {
            saved_.push_back(::dup(fd));
            ::dup2(file, fd);
        }
        ::close(file);
    }
    ~CaughtOutput() { Release(); }
    CaughtOutput(const CaughtOutput&) = delete;
    CaughtOutput& operator=(const CaughtOutput&) = delete;
    std::string Release() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (std::size_t k = 0; k < saved_.size(); ++k) {
            ::dup2(saved_[k], static_cast<int>(k) + 1);
            ::close(saved_[k]);
        }
        saved_.clear();
        return testing::read_bytes(dir_ / "caught");
    }

private:
    testing::TempDir dir_;
    std::vector<int> saved_;
};

TEST(ProxyView, AProxysPasswordReachesNoSiteAndNoOutput) {
    HttpServer server;
    server.add("/page", {"<!DOCTYPE html><title>page</title>page"});
    HttpsServer tls;
    Tinyproxy http("127.0.0.14", {"BasicAuth quill secretpw"});
    Microsocks socks("127.0.0.24", "quill", "secretpw");
    ASSERT_TRUE(tls.running() && http.running() && socks.running());
    std::string output;
    {
        CaughtOutput caught;
        ::setenv("G_MESSAGES_DEBUG", "all", 1);
        LoadEach({
            {"http", http.proxy("quill", "secretpw"), server.url("/page"), {200, {}}},
            {"https", http.proxy("quill", "secretpw"), tls.url("/page"), {200, {}}},
            {"socks, https", socks.proxy("quill", "secretpw"), tls.url("/page"), {200, {}}},
            {"http, wrong",
             http.proxy("quill", "secretpw-not"),
             server.url("/page"),
             {0, ProxyFault::Credentials}},
        });
        ::unsetenv("G_MESSAGES_DEBUG");
        output = caught.Release();
    }
    // The password as it is, as Basic sends it, and escaped.
    const std::vector<std::string> secrets = {"secretpw", "cXVpbGw6c2VjcmV0cHc",
                                              "cXVpbGw6c2VjcmV0cHctbm90"};
    ASSERT_EQ(tls.requests().size(), 2u);
    for (const HttpsServer::Request& r : tls.requests()) {
        std::string head = r.head;
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(head.find("proxy-authorization"), std::string::npos) << r.head;
        for (const std::string& secret : secrets)
            EXPECT_EQ(r.head.find(secret), std::string::npos) << r.head;
    }
    ASSERT_EQ(server.requests("/page").size(), 1u);
    EXPECT_EQ(server.requests("/page")[0].head.find("Proxy-Authorization"), std::string::npos);
    EXPECT_THAT(output, ::testing::HasSubstr("GSocketClient")); // the engine's own was caught
    for (const std::string& secret : secrets)
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    if (HasFailure()) { // what the loads told while it was caught, the secrets masked
        for (const std::string& secret : secrets)
            for (std::size_t at; (at = output.find(secret)) != std::string::npos;)
                output.replace(at, secret.size(), "***");
        std::fputs(output.c_str(), stderr);
    }
}

// What a request to the relay gets back, asked as `user` (a child process
// that becomes that user first); -1 where it could not ask.
int AnswerBytes(std::uint16_t port, const std::string& request, std::optional<uid_t> user) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Everything made before the fork: the child of a process with threads
    // may only call what is safe in a signal handler.
    const pid_t child = ::fork();
    if (child == 0) {
        if (user && ::setuid(*user) != 0)
            ::_exit(255);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            ::_exit(255);
        char buffer[4096];
        ssize_t got = 0, all = 0;
        while ((got = ::read(s, buffer, sizeof buffer)) > 0)
            all += got;
        ::_exit(all > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(ProxyRelay, ServesItsOwnUserOnly) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can ask as another user";
    HttpServer server;
    Tinyproxy http("127.0.0.14", {"BasicAuth quill secretpw"});
    ASSERT_TRUE(http.running());
    const ProxyRelay relay(http.proxy("quill", "secretpw"));
    const std::string address = relay.Address();
    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    const std::string request =
        "GET " + server.url("/page") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(AnswerBytes(port, request, std::nullopt), 1);
    EXPECT_EQ(AnswerBytes(port, request, 65534), 0); // nobody
    EXPECT_EQ(server.requests("/page").size(), 1u);
}

} // namespace
} // namespace quillet

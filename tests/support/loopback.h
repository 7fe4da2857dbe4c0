// Loopback helpers for the tests' servers and proxies: a free port, whether
// something listens on one, and a throwaway certificate for 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillet::testing {

// A port on 127.0.0.1 that nothing listens on now.
inline std::uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

inline bool Listening(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

// A self-signed certificate for 127.0.0.1, good for a day, as key.pem and
// cert.pem in `dir`; false where openssl could not make it.
inline bool MakeThrowawayCertificate(const std::filesystem::path& dir) {
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                             "/CN=127.0.0.1 -keyout '" +
                             (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                             "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

} // namespace quillet::testing

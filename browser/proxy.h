// A proxy a browser's requests may go through.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

struct Proxy {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    std::string host; // a name, an IPv4 address, or an IPv6 one without brackets
    std::uint16_t port = 0;
    std::string user, password; // as given, unescaped; empty for none

    // "host:port" ("[::1]:1080"): how reports and messages name it, never
    // with its credentials.
    std::string Name() const;
    friend bool operator==(const Proxy&, const Proxy&) = default;
};

// Why a request through a proxy failed where the proxy, not the web host,
// is to blame.
enum class ProxyFault {
    Unreachable, // no answer from it, or no route to it
    Refused,     // it refused the connection or the tunnel
    Credentials, // it asked for credentials it was not given, or turned them down
};

} // namespace quillet

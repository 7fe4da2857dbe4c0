/*
 * Formats a proxy's address, bracketing a host that contains a colon.
 */
#include "browser/proxy.h"

namespace quillet {

std::string Proxy::Name() const {
    const bool six = host.find(':') != std::string::npos;
    return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace quillet

#include "lists/proxy_list.h"

#include "base/error.h"
#include "base/file_errors.h"
#include "lists/raw_lines.h"
#include "lists/string_list.h"
#include "texts/run_texts.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace quillet {

namespace {

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using Uri = std::unique_ptr<GUri, UriFree>;

std::string Unescaped(const char* text) {
    if (!text)
        return {};
    const std::unique_ptr<char, decltype(&g_free)> plain(g_uri_unescape_string(text, nullptr),
                                                         &g_free);
    return plain ? plain.get() : text;
}

// The proxy of one line, or why it is none.
std::optional<Proxy> ProxyOf(const std::string& line, std::string_view& why) {
    Uri uri(g_uri_parse(line.c_str(),
                        static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED),
                        nullptr));
    if (!uri) {
        why = texts::kProxyNotAnAddress;
        return std::nullopt;
    }
    Proxy proxy;
    const std::unique_ptr<char, decltype(&g_free)> lower(
        g_ascii_strdown(g_uri_get_scheme(uri.get()), -1), &g_free);
    const std::string scheme = lower.get();
    if (scheme == "http")
        proxy.kind = Proxy::Kind::Http;
    else if (scheme == "socks5")
        proxy.kind = Proxy::Kind::Socks5;
    else {
        why = texts::kProxyScheme;
        return std::nullopt;
    }
    const char* host = g_uri_get_host(uri.get());
    const std::string path = g_uri_get_path(uri.get());
    if (!host || !*host) {
        why = texts::kProxyNoHost;
        return std::nullopt;
    }
    if (g_uri_get_port(uri.get()) <= 0) {
        why = texts::kProxyNoPort;
        return std::nullopt;
    }
    if (!path.empty() && path != "/") {
        why = texts::kProxyPath;
        return std::nullopt;
    }
    // A "#" or "?" a password holds unescaped ends the address there: what
    // is left of the line would be taken for the user and the password.
    if (g_uri_get_query(uri.get()) || g_uri_get_fragment(uri.get())) {
        why = texts::kProxyQuery;
        return std::nullopt;
    }
    proxy.host = host;
    proxy.port = static_cast<std::uint16_t>(g_uri_get_port(uri.get()));
    proxy.user = Unescaped(g_uri_get_user(uri.get()));
    proxy.password = Unescaped(g_uri_get_password(uri.get()));
    return proxy;
}

} // namespace

std::vector<Proxy> ParseProxyList(std::string_view bytes, const std::filesystem::path& file) {
    std::vector<Proxy> proxies;
    const RawLines raw = SplitRawLines(bytes);
    for (std::size_t i = 0; i < raw.lines.size(); ++i) {
        std::string line = raw.lines[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        line = line.substr(start, line.find_last_not_of(" \t") - start + 1);
        std::string_view why;
        if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr))
            why = texts::kProxyNotUtf8;
        const auto proxy = why.empty() ? ProxyOf(line, why) : std::nullopt;
        // The line itself is never told: whatever its mistake, a password
        // may stand anywhere in it.
        if (!proxy)
            throw Error(texts::ProxyLineUnread(display_name(file), i + 1, why));
        // One proxy given twice is one exit: two lanes through it would
        // ask one host twice at once from one address.
        const bool again = std::any_of(proxies.begin(), proxies.end(), [&](const Proxy& p) {
            return p.kind == proxy->kind && p.host == proxy->host && p.port == proxy->port;
        });
        if (!again)
            proxies.push_back(*proxy);
    }
    return proxies;
}

std::vector<Proxy> ReadProxyList(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return {};
    return ParseProxyList(ReadListBytes(file), file);
}

} // namespace quillet

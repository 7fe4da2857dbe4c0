// The proxies a run's lanes go through, read from proxies.txt: one a line,
// "http://host:port", "http://user:password@host:port",
// "socks5://host:port" or "socks5://user:password@host:port"; blank lines
// and lines beginning with "#" are passed over.
#pragma once

#include "browser/proxy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The proxies of `bytes`, the text of `file` (UTF-8). A line that does not
// read throws the Error that names the file, the line's number and why,
// never the line. A proxy given again is passed over.
std::vector<Proxy> ParseProxyList(std::string_view bytes, const std::filesystem::path& file);

// The proxies of `file`; none where there is no such file. Throws as
// ParseProxyList does, or the open error.
std::vector<Proxy> ReadProxyList(const std::filesystem::path& file);

} // namespace quillet

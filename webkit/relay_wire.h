// What the proxy relay does on the wire: sockets that wait with a way out,
// and the heads of HTTP messages it reads and rewrites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::relay {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); false once
// `stop` is readable, after `timeout_ms` (-1: none), or on an error.
bool WaitFor(int fd, short events, int stop, int timeout_ms);
bool SendAll(int fd, std::string_view data, int stop);
// Reads up to the end of a message's head; the head, and in `rest` what
// came after it. None where the other side ended first, or after
// `timeout_ms`.
std::optional<std::string> ReadHead(int fd, int stop, int timeout_ms, std::string& rest);

// A connection to `host`, or -1 with the reason in `error` (an errno; 0
// when the name did not resolve, or the relay stopped).
int Connect(const std::string& host, std::uint16_t port, int stop, int timeout_ms, int& error);

// Whether the peer of a connection accepted on 127.0.0.1 belongs to this
// process's user: a relay that holds a proxy's credentials serves nobody
// else on the machine.
bool PeerIsOwnUser(int fd, std::uint16_t own_port);

// A request's method; "" where its first line does not read.
std::string MethodOf(const std::string& head);
// The status of an answer; 0 where its first line does not read.
int StatusOf(const std::string& head);
bool HasHeader(const std::string& head, std::string_view name);
// A request's head as it goes on to the proxy: its credentials in place of
// any the engine sent, and a plain request asking for the connection to be
// closed after its answer, so that each goes by itself and gets them.
std::string RequestOn(const std::string& head, bool tunnel, const std::string& authorization);
// A plain request's answer as it goes back to the engine: the connection
// closes after it.
std::string AnswerBack(const std::string& head);

} // namespace quillet::relay

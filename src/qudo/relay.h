#pragma once
// Moving bytes between the two sides of a connection, and reaching the upstream proxy.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "qudo/proxy_url.h"

namespace ZorvWeb::qudo {

using Stream = boost::beast::tcp_stream;
inline constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// Per direction: the relay buffer and the most a request or response head may take.
inline constexpr size_t kRelayBuffer = 64 * 1024;
inline constexpr size_t kMaxHead = 64 * 1024;

// What one connection did, for its log line.
struct ConnectionRecord {
  std::string destination;  // host:port the client asked for
  uint64_t sent = 0;        // client to upstream, after the handshake
  uint64_t received = 0;    // upstream to client, after the handshake
  std::string result = "closed";
};

// How bytes in full flow cross qudo. Through a kernel pipe (splice) they are never copied here,
// but they reach the receiving socket as many small page pieces, which costs a receiver that reads
// in small pieces (tinyproxy, microsocks: the upstream, on an upload) more than the copy costs
// qudo. So toward the upstream they pass through a buffer, toward the client through a pipe.
enum class Through { kBuffer, kKernelPipe };

// Copies up to `limit` bytes from -> to as they come, adding them to `copied`; `progress`, when
// given, is called after each write. Returns what stopped it: nothing once `limit` bytes have
// passed, eof when `from` ended first, else the error (the sockets are left as they are). Works
// on the sockets themselves, so the streams' deadlines do not apply; a copy that waits holds no
// buffer of its own.
boost::asio::awaitable<boost::system::error_code> Copy(Stream& from, Stream& to, uint64_t limit,
                                                       uint64_t& copied, std::function<void()> progress = {},
                                                       Through through = Through::kBuffer);

// Copies from -> to until `from` ends (then shuts down sending on `to`, so a half-close travels)
// or `limit` bytes have passed. On an error both sockets are shut down, which ends the other
// direction too. Returns the bytes copied; `initial` is written first and counted. `progress`,
// when given, is called after each write. Copies with Copy(), so the streams' deadlines do not
// apply.
boost::asio::awaitable<uint64_t> Pipe(Stream& from, Stream& to, std::span<const uint8_t> initial = {},
                                      uint64_t limit = std::numeric_limits<uint64_t>::max(),
                                      std::function<void()> progress = {},
                                      Through through = Through::kBuffer);

// Like Pipe, through the streams' own operations, so that their deadlines bound the copy.
boost::asio::awaitable<uint64_t> PipeWithDeadlines(Stream& from, Stream& to, std::span<const uint8_t> initial,
                                                   uint64_t limit);

// Both directions at once until both have ended; adds the byte counts to the record.
boost::asio::awaitable<void> RelayBoth(Stream& client, Stream& upstream, ConnectionRecord& record,
                                       std::span<const uint8_t> client_pending = {},
                                       std::span<const uint8_t> upstream_pending = {});

// Opens a TCP connection to the upstream proxy (IPv4, IPv6 or a name) within the timeout. Out of
// descriptors, it tries once more if make_room() says it freed one. Returns a readable reason on
// failure, empty on success.
using MakeRoom = std::function<boost::asio::awaitable<bool>()>;
boost::asio::awaitable<std::string> ConnectUpstream(Stream& upstream, const ProxyUrl& url,
                                                    std::chrono::milliseconds timeout,
                                                    const MakeRoom& make_room = {});

// Whether an error means that this process or the system has no descriptor left.
bool OutOfDescriptors(const boost::system::error_code& ec);

// Shuts down and closes, ignoring errors: the peer may be gone already.
void CloseQuietly(Stream& stream);

}  // namespace ZorvWeb::qudo

// Feeds arbitrary bytes to qudo's HTTP listener as a browser connection would send them: over a
// loopback TCP connection made in this process, read by qudo's own request reader with its
// limits, every request of the connection in turn, each head rewritten with our proxy
// credentials and written to an upstream with its body, as the session does. Byte 0 sets how
// many bytes each read gets (more, should the input take over kMaxReads reads); byte 1 whether
// we have credentials.

#include <stdio.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qudo/forward_request.h"
#include "qudo/http_head.h"
#include "qudo/relay.h"
#include "qudo/request_reader.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace ZorvWeb::qudo;

// Every read of a slow client costs a turn of the event loop and a parse of what is buffered, so
// one large input in tiny reads would outlast the fuzzer's time limit; beyond this many reads
// each gets more bytes instead.
constexpr std::size_t kMaxReads = 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckDestination(http::verb method, std::string_view target, const std::string& destination) {
  if (method == http::verb::connect) {
    Check(destination == target);
    return;
  }
  // Only the authority of the target, for the log line.
  Check(destination.empty() || destination.find_first_of("/?#") == std::string::npos);
}

// What the upstream proxy receives must read as one request head carrying exactly our
// credentials.
void CheckForwardedHead(const std::string& sent, const std::optional<std::string>& ours) {
  http::request_parser<http::empty_body> upstream;
  upstream.header_limit(std::numeric_limits<std::uint32_t>::max());
  upstream.body_limit(std::numeric_limits<std::uint64_t>::max());  // the body is not read here
  upstream.eager(false);
  beast::error_code ec;
  upstream.put(asio::buffer(sent), ec);
  Check(!ec || ec == http::error::need_more);
  Check(upstream.is_header_done());
  if (!ours) return;
  const auto& fields = upstream.get();
  Check(fields.count(http::field::proxy_authorization) == 1);
  Check(fields[http::field::proxy_authorization] == *ours);
}

// The browser: sends `bytes` in pieces of `piece`, each taken in by qudo's side before the next
// goes, so that every read there gets one piece; then ends its side. Stops early once qudo's
// side is closed.
asio::awaitable<void> Browse(tcp::socket& browser, Stream& qudo_side, std::string_view bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    auto [write_ec, written] = co_await asio::async_write(browser, asio::buffer(bytes.substr(at, n)), kUseTuple);
    if (write_ec) co_return;
    at += written;
    for (;;) {
      boost::system::error_code ec;
      if (!qudo_side.socket().is_open() || qudo_side.socket().available(ec) == 0 || ec) break;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
  }
  boost::system::error_code ec;
  browser.shutdown(tcp::socket::shutdown_send, ec);
}

// One request to the upstream as the session sends it: the head alone when `head_only`, else
// through the session's own ForwardRequest; the upstream must read one head carrying exactly
// our credentials. Returns false when the client's side broke off.
asio::awaitable<bool> Forward(Stream& client, beast::flat_buffer& buffer, RequestReader& reader, bool head_only,
                              const std::optional<std::string>& ours) {
  beast::test::stream upstream(co_await asio::this_coro::executor);
  beast::test::stream upstream_peer(co_await asio::this_coro::executor);
  upstream.connect(upstream_peer);
  bool ok = true;
  if (head_only) {
    http::serializer<true, http::buffer_body> serializer{reader.parser().get()};
    auto [head_ec, head_n] = co_await http::async_write_header(upstream, serializer, kUseTuple);
    Check(!head_ec);
  } else {
    std::uint64_t sent = 0;
    ok = !co_await ForwardRequest(client, buffer, reader, upstream, sent);
  }
  CheckForwardedHead(std::string(upstream_peer.str()), ours);
  co_return ok;
}

// The client side of a session: every request of the connection in turn until the client ends
// its side or breaks off; after a CONNECT the rest is a tunnel.
asio::awaitable<void> Session(Stream& client, const std::optional<std::string>& ours) {
  beast::flat_buffer buffer(kMaxHead + kRelayBuffer);
  for (int requests = 0; requests < 64; ++requests) {
    RequestReader reader(kMaxHead);
    if (requests > 0 && buffer.size() == 0) {
      co_await client.socket().async_wait(tcp::socket::wait_read, kUseTuple);
    }
    if (co_await reader.ReadHeader(client, buffer)) break;
    auto& request = reader.parser().get();
    CheckDestination(request.method(), request.target(), RequestDestination(request.method(), request.target()));
    SetProxyAuthorization(request, ours);
    const bool connect = request.method() == http::verb::connect;
    // A first CONNECT goes as its head alone; the tunnel opens only once the upstream accepts.
    if (!co_await Forward(client, buffer, reader, connect && requests == 0, ours)) break;
    if (connect) break;
  }
}

void Finish(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    fprintf(stderr, "escaped the session: %s\n", x.what());
  } catch (...) {
    fprintf(stderr, "escaped the session: an unknown exception\n");
  }
  std::abort();
}

// Resets rather than closes, so that no connection lingers in TIME_WAIT across many runs.
void Reset(tcp::socket& socket) {
  boost::system::error_code ec;
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context io;
  static tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  if (size < 2) return 0;
  const std::size_t read_size = data[0] ? data[0] : std::numeric_limits<std::size_t>::max();
  std::optional<std::string> ours;
  if (data[1] & 1) ours = BasicProxyAuthorization(Credentials{"seller", "p@ss:word"});
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  tcp::socket browser(io);
  browser.connect(acceptor.local_endpoint());
  browser.set_option(tcp::no_delay(true));
  Stream client(acceptor.accept());

  const std::size_t piece = std::max(read_size, (bytes.size() + kMaxReads - 1) / kMaxReads);
  asio::co_spawn(io, Browse(browser, client, bytes, piece), Finish);
  asio::co_spawn(io, Session(client, ours), [&](std::exception_ptr e) {
    Finish(e);
    // Ends the browser's writes too, should it still be sending.
    Reset(client.socket());
  });
  io.restart();
  io.run();
  Reset(browser);
  return 0;
}

#include "qudo/http_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <memory>

#include "qudo/http_head.h"

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using RequestParser = http::request_parser<http::buffer_body>;

std::unique_ptr<RequestParser> NewParser() {
  auto parser = std::make_unique<RequestParser>();
  parser->header_limit(static_cast<std::uint32_t>(kMaxHead));
  parser->body_limit(std::numeric_limits<std::uint64_t>::max());
  return parser;
}

// Our own answer to the client, for failures before anything of the upstream reached it.
asio::awaitable<void> Answer(Stream& client, http::status status, std::string text) {
  http::response<http::string_body> response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::connection, "close");
  response.body() = "qudo: " + text + "\n";
  response.prepare_payload();
  client.expires_after(std::chrono::seconds(10));
  co_await http::async_write(client, response, kUseTuple);
  CloseQuietly(client);
}

// Sends one request (head already rewritten) and its body, read from the client as it comes.
asio::awaitable<beast::error_code> ForwardRequest(Stream& client, beast::flat_buffer& buffer,
                                                  RequestParser& parser, Stream& upstream, uint64_t& sent) {
  auto& request = parser.get();
  http::serializer<true, http::buffer_body> serializer{request};
  auto [head_ec, head_n] = co_await http::async_write_header(upstream, serializer, kUseTuple);
  if (head_ec) co_return head_ec;
  sent += head_n;
  auto chunk = std::make_unique<char[]>(kRelayBuffer);
  while (!serializer.is_done()) {
    if (!parser.is_done()) {
      request.body().data = chunk.get();
      request.body().size = kRelayBuffer;
      auto [read_ec, read_n] = co_await http::async_read(client, buffer, parser, kUseTuple);
      if (read_ec == http::error::need_buffer) read_ec = {};
      if (read_ec) co_return read_ec;
      request.body().size = kRelayBuffer - request.body().size;
      request.body().data = chunk.get();
      request.body().more = !parser.is_done();
    } else {
      request.body().data = nullptr;
      request.body().size = 0;
      request.body().more = false;
    }
    auto [write_ec, write_n] = co_await http::async_write(upstream, serializer, kUseTuple);
    if (write_ec == http::error::need_buffer) write_ec = {};
    if (write_ec) co_return write_ec;
    sent += write_n;
  }
  co_return beast::error_code();
}

// The client side of a plain (non-tunnel) connection: every request in turn until the client
// ends its side; a later CONNECT on the same connection makes the rest a raw tunnel.
asio::awaitable<uint64_t> ForwardRequests(Stream& client, beast::flat_buffer& buffer,
                                          std::unique_ptr<RequestParser> parser, Stream& upstream,
                                          const std::optional<std::string>& authorization) {
  uint64_t sent = 0;
  for (;;) {
    auto ec = co_await ForwardRequest(client, buffer, *parser, upstream, sent);
    if (ec) break;
    if (parser->get().method() == http::verb::connect) {
      auto pending = buffer.data();
      std::span<const uint8_t> leftover(static_cast<const uint8_t*>(pending.data()), pending.size());
      sent += co_await Pipe(client, upstream, leftover);
      co_return sent;
    }
    parser = NewParser();
    auto [read_ec, n] = co_await http::async_read_header(client, buffer, *parser, kUseTuple);
    if (read_ec == http::error::end_of_stream) {
      boost::system::error_code ignored;
      upstream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return sent;
    }
    if (read_ec) break;
    SetProxyAuthorization(parser->get(), authorization);
  }
  // A broken request stream: nothing sensible can follow, end both sides.
  boost::system::error_code ignored;
  client.socket().shutdown(tcp::socket::shutdown_both, ignored);
  upstream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return sent;
}

struct UpstreamHead {
  std::string bytes;  // the head and whatever followed it in the same reads
  size_t head_size = 0;
  unsigned status = 0;
  std::optional<uint64_t> content_length;
};

// Reads the upstream's answer to CONNECT, keeping its bytes to pass on unchanged.
asio::awaitable<std::string> ReadUpstreamHead(Stream& upstream, UpstreamHead& out) {
  auto [ec, n] = co_await asio::async_read_until(upstream, asio::dynamic_buffer(out.bytes, kMaxHead),
                                                 "\r\n\r\n", kUseTuple);
  if (ec == beast::error::timeout) co_return "the upstream proxy did not answer in time";
  if (ec) co_return "the upstream proxy closed or sent a bad answer (" + ec.message() + ")";
  out.head_size = n;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // the head alone; a body, if any, is relayed as bytes
  beast::error_code parse_ec;
  parser.put(asio::buffer(out.bytes.data(), n), parse_ec);
  if (parse_ec || !parser.is_header_done()) co_return "the upstream proxy sent a malformed answer";
  out.status = parser.get().result_int();
  if (auto length = parser.content_length()) out.content_length = *length;
  co_return std::string();
}

}  // namespace

asio::awaitable<void> RunHttpSession(Stream client, const Options& options, ConnectionRecord& record) {
  beast::flat_buffer buffer(kMaxHead + kRelayBuffer);
  auto parser = NewParser();
  auto [read_ec, n] = co_await http::async_read_header(client, buffer, *parser, kUseTuple);
  if (read_ec == http::error::end_of_stream) {
    record.result = "closed before a request";
    co_return;
  }
  if (read_ec) {
    record.result = "bad request (" + read_ec.message() + ")";
    co_await Answer(client, http::status::bad_request, "malformed request");
    co_return;
  }
  auto& request = parser->get();
  record.destination = RequestDestination(request.method(), request.target());

  std::optional<std::string> authorization;
  if (options.upstream.credentials) authorization = BasicProxyAuthorization(*options.upstream.credentials);
  SetProxyAuthorization(request, authorization);

  Stream upstream(co_await asio::this_coro::executor);
  std::string upstream_name = HostPort(options.upstream.host, options.upstream.port);
  std::string error = co_await ConnectUpstream(upstream, options.upstream, options.handshake_timeout);
  if (!error.empty()) {
    record.result = "upstream " + upstream_name + " unreachable: " + error;
    co_await Answer(client, http::status::bad_gateway,
                    "upstream proxy " + upstream_name + " unreachable: " + error);
    co_return;
  }

  if (request.method() != http::verb::connect) {
    using namespace asio::experimental::awaitable_operators;
    upstream.expires_never();
    auto [sent, received] =
        co_await (ForwardRequests(client, buffer, std::move(parser), upstream, authorization) &&
                  Pipe(upstream, client));
    record.sent += sent;
    record.received += received;
    record.result = "ok";
    CloseQuietly(client);
    CloseQuietly(upstream);
    co_return;
  }

  // CONNECT: the tunnel opens only once the upstream has accepted it, within the time limit.
  upstream.expires_after(options.handshake_timeout);
  http::serializer<true, http::buffer_body> serializer{request};
  auto [write_ec, written] = co_await http::async_write_header(upstream, serializer, kUseTuple);
  if (write_ec) {
    record.result = "upstream " + upstream_name + " failed: " + write_ec.message();
    co_await Answer(client, http::status::bad_gateway, "upstream proxy " + upstream_name + " failed");
    co_return;
  }
  UpstreamHead head;
  error = co_await ReadUpstreamHead(upstream, head);
  if (!error.empty()) {
    record.result = "upstream " + upstream_name + ": " + error;
    co_await Answer(client, http::status::bad_gateway, error);
    co_return;
  }
  std::span<const uint8_t> upstream_bytes(reinterpret_cast<const uint8_t*>(head.bytes.data()),
                                          head.bytes.size());
  if (head.status / 100 == 2) {
    auto pending = buffer.data();
    std::span<const uint8_t> client_bytes(static_cast<const uint8_t*>(pending.data()), pending.size());
    co_await RelayBoth(client, upstream, record, client_bytes, upstream_bytes);
    record.received -= std::min<uint64_t>(record.received, head.head_size);
    record.result = "ok";
  } else {
    // The refusal (407, 403, 502...) goes to the client as the upstream wrote it, then both close.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (head.content_length) limit = head.head_size + *head.content_length;
    client.expires_after(options.handshake_timeout);
    co_await Pipe(upstream, client, upstream_bytes, limit);
    record.result = "refused by upstream with status " + std::to_string(head.status);
  }
  CloseQuietly(client);
  CloseQuietly(upstream);
}

}  // namespace ZorvWeb::qudo

#include "qudo/http_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <vector>

#include "qudo/forward_request.h"
#include "qudo/http_head.h"
#include "qudo/request_reader.h"

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::unique_ptr<RequestReader> NewReader() { return std::make_unique<RequestReader>(kMaxHead); }

std::string Reason(const beast::error_code& ec) {
  if (ec == http::error::header_limit) return "request head or trailer too large";
  return ec.message();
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

// The client side of a plain (non-tunnel) connection: every request in turn until the client
// ends its side; a later CONNECT on the same connection makes the rest a raw tunnel. The first
// request has been forwarded already when `first_sent`.
asio::awaitable<uint64_t> ForwardRequests(Stream& client, beast::flat_buffer& buffer,
                                          std::unique_ptr<RequestReader> reader, Stream& upstream,
                                          const SessionContext& context, ClientWatch& watch, bool first_sent,
                                          std::string& failure) {
  uint64_t sent = 0;
  for (;;) {
    if (!first_sent) {
      if (auto ec = co_await ForwardRequest(client, buffer, *reader, upstream, sent)) {
        failure = "request broken off (" + Reason(ec) + ")";
        break;
      }
    }
    first_sent = false;
    if (reader->parser().get().method() == http::verb::connect) {
      auto pending = buffer.data();
      std::span<const uint8_t> leftover(static_cast<const uint8_t*>(pending.data()), pending.size());
      sent += co_await Pipe(client, upstream, leftover);
      co_return sent;
    }
    reader = NewReader();
    if (buffer.size() == 0) {
      // Kept alive: no limit until the next request begins (the previous answer may take long).
      watch.Idle();
      co_await client.socket().async_wait(tcp::socket::wait_read, kUseTuple);
    }
    watch.WaitForHead();
    auto read_ec = co_await reader->ReadHeader(client, buffer);
    watch.HeadArrived();
    if (read_ec == http::error::end_of_stream) {
      boost::system::error_code ignored;
      upstream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return sent;
    }
    if (read_ec) {
      failure = watch.TimedOut()  ? "client sent no complete request head in time"
                : watch.Evicted() ? "closed to make room for a new client"
                                  : "bad request (" + Reason(read_ec) + ")";
      break;
    }
    SetProxyAuthorization(reader->parser().get(), context.login.Authorization());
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

// Reads the upstream's answer head, keeping its bytes to pass on unchanged.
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

// Upstream to client as bytes. When `login` is given, the first answer is looked at on its way:
// a 407 there tells the run to log in from now on (this one request still gets the refusal).
asio::awaitable<uint64_t> PipeAnswers(Stream& upstream, Stream& client, std::string pending,
                                      UpstreamLogin* login, ClientWatch& watch) {
  if (login) {
    auto [ec, n] = co_await asio::async_read_until(upstream, asio::dynamic_buffer(pending, kMaxHead),
                                                   "\r\n\r\n", kUseTuple);
    if (!ec) {
      http::response_parser<http::empty_body> parser;
      parser.skip(true);
      beast::error_code parse_ec;
      parser.put(asio::buffer(pending.data(), n), parse_ec);
      if (!parse_ec && parser.is_header_done() &&
          parser.get().result() == http::status::proxy_authentication_required) {
        login->Asked();
      }
    }
  }
  std::span<const uint8_t> initial(reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
  co_return co_await Pipe(upstream, client, initial, std::numeric_limits<uint64_t>::max(),
                          [&watch] { watch.Active(); }, Through::kKernelPipe);
}

}  // namespace

asio::awaitable<void> RunHttpSession(Stream client, const SessionContext& context, ConnectionRecord& record) {
  const Options& options = context.options;
  auto watch = context.watches.Watch(client);
  beast::flat_buffer buffer(kMaxHead + kRelayBuffer);
  auto reader = NewReader();
  watch->WaitForHead();
  auto read_ec = co_await reader->ReadHeader(client, buffer);
  watch->HeadArrived();
  if (watch->TimedOut() || watch->Evicted()) {
    record.result = watch->TimedOut() ? "client sent no complete request head in time"
                                      : "closed to make room for a new client";
    co_return;
  }
  if (read_ec == http::error::end_of_stream) {
    record.result = "closed before a request";
    co_return;
  }
  if (read_ec) {
    record.result = "bad request (" + Reason(read_ec) + ")";
    co_await Answer(client, http::status::bad_request, "malformed request");
    co_return;
  }
  auto& request = reader->parser().get();
  record.destination = RequestDestination(request.method(), request.target());
  SetProxyAuthorization(request, context.login.Authorization());

  Stream upstream(co_await asio::this_coro::executor);
  std::string upstream_name = HostPort(options.upstream.host, options.upstream.port);
  auto make_room = [&context] { return context.watches.CloseLongestWaiting(); };
  auto connect = [&]() -> asio::awaitable<bool> {
    std::string error =
        co_await ConnectUpstream(upstream, options.upstream, options.handshake_timeout, make_room);
    if (error.empty()) co_return true;
    record.result = "upstream " + upstream_name + " unreachable: " + error;
    co_await Answer(client, http::status::bad_gateway,
                    "upstream proxy " + upstream_name + " unreachable: " + error);
    co_return false;
  };
  if (!co_await connect()) co_return;

  // Until the upstream has asked for a login, requests go without one. A request without a body
  // can be sent again, so when it meets a 407 it is repeated with the credentials and the client
  // never sees the refusal; a request with a body was streamed and is gone, so its 407 goes to
  // the client (whose next attempt then carries the login).
  const bool may_be_challenged = context.login.CanAnswerChallenge();
  const bool repeatable = reader->parser().is_done();
  UpstreamHead head;
  bool head_read = false;
  uint64_t probe_sent = 0;
  // A CONNECT answer has the handshake's time limit; a plain answer takes what the site takes.
  auto answer_deadline = [&] {
    if (request.method() == http::verb::connect) {
      upstream.expires_after(options.handshake_timeout);
    } else {
      upstream.expires_never();
    }
  };
  if (may_be_challenged && repeatable) {
    answer_deadline();
    for (int attempt = 0; attempt < 2; ++attempt) {
      head = UpstreamHead();
      std::string error;
      if (auto ec = co_await ForwardRequest(client, buffer, *reader, upstream, probe_sent)) {
        error = "failed: " + ec.message();
      } else {
        error = co_await ReadUpstreamHead(upstream, head);
      }
      if (!error.empty()) {
        record.result = "upstream " + upstream_name + ": " + error;
        co_await Answer(client, http::status::bad_gateway, "upstream proxy " + upstream_name + ": " + error);
        co_return;
      }
      if (attempt > 0 || head.status != 407 || !context.login.CanAnswerChallenge()) break;
      context.login.Asked();
      SetProxyAuthorization(request, context.login.Authorization());
      CloseQuietly(upstream);  // the refusal's body and the connection's state go with it; a
                               // connect opens the socket anew
      if (!co_await connect()) co_return;
      answer_deadline();
    }
    head_read = true;
  }

  if (request.method() != http::verb::connect) {
    using namespace asio::experimental::awaitable_operators;
    upstream.expires_never();
    std::string failure;
    UpstreamLogin* sniff = may_be_challenged && !head_read ? &context.login : nullptr;
    auto [sent, received] = co_await (
        ForwardRequests(client, buffer, std::move(reader), upstream, context, *watch, head_read, failure) &&
        PipeAnswers(upstream, client, std::move(head.bytes), sniff, *watch));
    record.sent += probe_sent + sent;
    record.received += received;
    record.result = failure.empty() ? "ok" : failure;
    CloseQuietly(client);
    CloseQuietly(upstream);
    co_return;
  }

  // CONNECT: the tunnel opens only once the upstream has accepted it, within the time limit.
  if (!head_read) {
    upstream.expires_after(options.handshake_timeout);
    http::serializer<true, http::buffer_body> serializer{request};
    auto [write_ec, written] = co_await http::async_write_header(upstream, serializer, kUseTuple);
    if (write_ec) {
      record.result = "upstream " + upstream_name + " failed: " + write_ec.message();
      co_await Answer(client, http::status::bad_gateway, "upstream proxy " + upstream_name + " failed");
      co_return;
    }
    std::string error = co_await ReadUpstreamHead(upstream, head);
    if (!error.empty()) {
      record.result = "upstream " + upstream_name + ": " + error;
      co_await Answer(client, http::status::bad_gateway, error);
      co_return;
    }
  }
  std::span<const uint8_t> upstream_bytes(reinterpret_cast<const uint8_t*>(head.bytes.data()),
                                          head.bytes.size());
  if (head.status / 100 == 2) {
    // What the client sent after its CONNECT head goes first; the head buffer is not kept for the
    // life of the tunnel.
    auto pending = buffer.data();
    std::vector<uint8_t> client_bytes(static_cast<const uint8_t*>(pending.data()),
                                      static_cast<const uint8_t*>(pending.data()) + pending.size());
    buffer.clear();
    buffer.shrink_to_fit();
    reader.reset();
    co_await RelayBoth(client, upstream, record, client_bytes, upstream_bytes);
    record.received -= std::min<uint64_t>(record.received, head.head_size);
    record.result = "ok";
  } else {
    // The refusal (407, 403, 502...) goes to the client as the upstream wrote it, then both close.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (head.content_length) limit = head.head_size + *head.content_length;
    client.expires_after(options.handshake_timeout);
    co_await PipeWithDeadlines(upstream, client, upstream_bytes, limit);
    record.result = "refused by upstream with status " + std::to_string(head.status);
  }
  CloseQuietly(client);
  CloseQuietly(upstream);
}

}  // namespace ZorvWeb::qudo

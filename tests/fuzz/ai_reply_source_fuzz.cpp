// Feeds arbitrary bytes to the reply service as the reply source's answer: a listener on
// 127.0.0.1 in this process answers the service's request with them, so the answer goes
// through the service's own client with its own limits. Whatever comes back, the call
// completes without throwing, and a failure names neither the chat text nor the key.

#include <stdlib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "aiservice/ai_config.h"
#include "aiservice/reply_source.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace ZorvWeb::aiservice;

constexpr std::string_view kKey = "sk-fuzz-0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr std::string_view kQuestion = "question-text-5a69788796a5b4c3";

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the request, answers with `answer`, ends its side and waits for the client to close;
// then resets, so that no connection lingers in TIME_WAIT across many runs.
asio::awaitable<void> Serve(tcp::acceptor& acceptor, std::string answer) {
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [accept_ec, socket] = co_await acceptor.async_accept(token);
  Check(!accept_ec);
  socket.set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  auto [read_ec, read_n] = co_await http::async_read(socket, buffer, request, token);
  Check(!read_ec);
  Check(request.body().find(kQuestion) != std::string::npos);
  // The client may stop reading early; whatever it does, this side ends the same way.
  co_await asio::async_write(socket, asio::buffer(answer), token);
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  char sink[4096];
  for (;;) {
    auto [drain_ec, n] = co_await socket.async_read_some(asio::buffer(sink), token);
    if (drain_ec) break;
  }
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORV_LOG", "error", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context io;
  static tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  static const AiServiceConfig config = [] {
    AiServiceConfig c;
    c.tsc = "Answer briefly.";
    return c;
  }();
  const unsigned short port = acceptor.local_endpoint().port();
  // Both are taken by reference and must outlive the call.
  const SourceEndpoint ep{"127.0.0.1", port, "/v1/chat/completions", "127.0.0.1:" + std::to_string(port)};
  const std::string key(kKey);

  std::optional<SourceReply> reply;
  asio::co_spawn(io, Serve(acceptor, std::string(reinterpret_cast<const char*>(data), size)), asio::detached);
  asio::co_spawn(io,
                 AskReplySource(ep, key, BuildCompletionBody(config, {}, kQuestion),
                                std::chrono::seconds(20)),
                 [&](std::exception_ptr e, SourceReply r) {
                   if (e) std::rethrow_exception(e);
                   reply = std::move(r);
                 });
  io.restart();
  io.run();
  Check(reply.has_value());
  if (reply->ok) {
    Check(reply->error.empty());
  } else {
    Check(!reply->error.empty() && reply->text.empty());
    Check(reply->error.find(kKey) == std::string::npos && reply->error.find(kQuestion) == std::string::npos);
  }
  return 0;
}

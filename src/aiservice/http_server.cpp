#include "aiservice/http_server.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>

#include "platform/log.h"

namespace ZorvWeb::aiservice {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr std::string_view kLog = "aiservice";
constexpr auto kIdleTimeout = std::chrono::seconds(30);

// The answer to a request that could not be read; the connection closes after it.
HttpResponse Unreadable(http::status status, std::string_view why) {
  HttpResponse res{status, 11};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.keep_alive(false);
  res.body() = boost::json::serialize(boost::json::object{{"error", why}});
  res.prepare_payload();
  return res;
}

void LogRequest(std::string_view method, std::string_view target, unsigned status,
                std::chrono::steady_clock::duration took) {
  if (!platform::LogEnabled(kLog, platform::LogLevel::Info)) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::string line;
  line.append(method).append(" ").append(target.substr(0, target.find('?')));
  line.append(" ").append(std::to_string(status)).append(" ").append(std::to_string(ms)).append("ms");
  platform::LogInfo(kLog, line);
}

// Out of descriptors (or kernel memory), accept fails at once for as long as the shortage lasts;
// retrying at once would spin and flood the log, so the loop waits, longer each time.
bool ShortOfResources(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

HttpServer::HttpServer(asio::io_context& io, ChatService& service)
    : io_(io), service_(service), acceptor_(io) {}

std::optional<std::string> HttpServer::Listen(unsigned short port) {
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor_.close();
    return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  }
  return std::nullopt;
}

unsigned short HttpServer::Port() const {
  boost::system::error_code ec;
  auto ep = acceptor_.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::Start() { asio::co_spawn(io_, AcceptLoop(), asio::detached); }

void HttpServer::Stop() {
  boost::system::error_code ec;
  acceptor_.close(ec);
}

asio::awaitable<void> HttpServer::AcceptLoop() {
  constexpr auto kFirstPause = std::chrono::milliseconds(50);
  constexpr auto kLongestPause = std::chrono::milliseconds(1000);
  asio::steady_timer pause(io_);
  std::chrono::milliseconds next_pause = kFirstPause;
  // During a shortage: the number of sessions when accept last failed for want of a descriptor.
  // Linux takes the descriptor before it looks for a connection, so an accept that fills the
  // last free slot is followed by a failing one at once; the shortage is over only once an
  // accept leaves a slot free, which is when fewer sessions are open than then.
  std::optional<size_t> sessions_when_short;
  boost::system::error_code ec;
  while (acceptor_.is_open()) {
    tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ShortOfResources(ec)) {
      if (!sessions_when_short) {
        platform::LogWarning(kLog, "cannot accept connections: " + ec.message() +
                                       "; waiting until connections in progress end");
      }
      sessions_when_short = sessions_;
      pause.expires_after(next_pause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      next_pause = std::min(next_pause * 2, kLongestPause);
      continue;
    }
    if (ec) {
      platform::LogWarning(kLog, "accept failed: " + ec.message());
      continue;
    }
    if (sessions_when_short && sessions_ + 1 < *sessions_when_short) {
      platform::LogInfo(kLog, "accepting connections again");
      sessions_when_short.reset();
      next_pause = kFirstPause;
    }
    ++sessions_;  // counted from here, so that the next failure above sees this one
    asio::co_spawn(io_, Session(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> HttpServer::Session(tcp::socket socket) {
  struct Uncount {
    size_t& n;
    ~Uncount() { --n; }
  } uncount{sessions_};
  beast::tcp_stream stream(std::move(socket));
  // Bounded, so that a chunk line or a trailer section without an end cannot grow it.
  beast::flat_buffer buffer(ReadBufferLimit(kRequestLimits));
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  try {
    for (;;) {
      BoundedParser<true> parser(kRequestLimits);
      // One deadline for the whole request, head and body: a slow sender cannot hold it open.
      stream.expires_after(kIdleTimeout);
      co_await http::async_read(stream, buffer, parser, token);
      const auto started = std::chrono::steady_clock::now();
      if (ec) {
        std::optional<HttpResponse> answer;
        if (parser.UnsupportedCoding()) {
          answer = Unreadable(http::status::not_implemented, "this transfer coding is not supported");
        } else if (ec == http::error::body_limit) {
          answer = Unreadable(http::status::payload_too_large, "the request body is too large");
        } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
          answer = Unreadable(http::status::request_header_fields_too_large,
                              "the request header, its trailer or a chunk line is too large");
        } else if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
          answer = Unreadable(http::status::bad_request, "the request is not valid HTTP/1.1");
        }
        if (answer) {
          LogRequest("-", "-", answer->result_int(), std::chrono::steady_clock::now() - started);
          stream.expires_after(kIdleTimeout);
          co_await http::async_write(stream, *answer, token);
        }
        break;
      }
      const HttpRequest& req = parser.get();
      // A reply source may take long; its own timeout bounds the wait, not the idle timer.
      stream.expires_never();
      HttpResponse res = co_await service_.Handle(req);
      LogRequest(req.method_string(), req.target(), res.result_int(),
                 std::chrono::steady_clock::now() - started);
      stream.expires_after(kIdleTimeout);
      co_await http::async_write(stream, res, token);
      if (ec || !res.keep_alive()) break;
    }
  } catch (const std::exception& e) {
    platform::LogWarning(kLog, std::string("a connection ended on an error: ") + e.what());
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace ZorvWeb::aiservice

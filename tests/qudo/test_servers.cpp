/*
 * Runs small loopback servers as coroutines on one io_context, driven by a single background
 * thread. The constructor opens the acceptors, queues an accept loop for those that are served,
 * and only then starts the thread; an accepted socket then lives in a detached coroutine of its
 * own. These coroutines pass byte counts and header values to the test through TestServersAccess,
 * which updates the shared state under mu_. The getters copy it out under the same lock, and
 * WaitStreamed sleeps on cv_.
 */
#include "test_servers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>

namespace ZorvWeb::qudo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Errors come back as the first tuple element instead of being thrown, so a client that goes away
// is an ordinary loop exit and the code after the loop still runs.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string PatternBytes(uint64_t size) {
  std::string out(size, '\0');
  // Position 1 gives 131; position 2 gives 262, cut to its low byte, 6.
  for (uint64_t i = 0; i < size; ++i) out[i] = PatternByte(i);
  return out;
}

// The friend of TestServers through which the coroutines below reach its private state, so the
// header need not declare them.
struct TestServersAccess {
  static void AddStreamed(TestServers& s, uint64_t n) {
    {
      std::lock_guard lock(s.mu_);
      s.streamed_ += n;
    }
    // Notified after the lock is released, so a woken waiter can take mu_ at once.
    s.cv_.notify_all();
  }
  static void CountConnection(TestServers& s) {
    std::lock_guard lock(s.mu_);
    ++s.recording_connections_;
  }
  static void Record(TestServers& s, std::string value) {
    std::lock_guard lock(s.mu_);
    s.authorizations_.push_back(std::move(value));
  }
  static void RecordAtOrigin(TestServers& s, std::string value) {
    std::lock_guard lock(s.mu_);
    s.origin_authorizations_.push_back(std::move(value));
  }
};

namespace {

// Writes its own response head, then the same 64 KiB chunk again and again until a write fails.
// The pattern therefore restarts at each multiple of 65536.
asio::awaitable<void> Stream(beast::tcp_stream& stream, TestServers& servers) {
  // A length far beyond what is sent, so a client cut off mid-way knows it.
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1099511627776\r\n\r\n";
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), kTuple);
  std::string chunk = PatternBytes(64 * 1024);
  while (!ec) {
    auto [write_ec, written] = co_await asio::async_write(stream, asio::buffer(chunk), kTuple);
    ec = write_ec;
    // Counts body bytes of completed chunk writes only, so the total grows in steps of 65536. It
    // is shared by all /stream connections and never reset.
    if (!ec) TestServersAccess::AddStreamed(servers, written);
  }
}

asio::awaitable<void> ServeHttp(tcp::socket socket, TestServers& servers) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    // A parser holds one message, so each request needs a new one. The buffer stays outside the
    // loop because it may already hold the start of the next request.
    http::request_parser<http::string_body> parser;
    // Beast's default limit for a request body is 1 MiB, too small for large /echo uploads. Beyond
    // 256 MiB the read fails and the connection ends.
    parser.body_limit(256u * 1024 * 1024);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (ec) co_return;
    auto& request = parser.get();
    // Walks all fields so that a repeated header is recorded each time; a request without one
    // records nothing.
    for (const auto& field : request) {
      if (field.name() == http::field::proxy_authorization) {
        TestServersAccess::RecordAtOrigin(servers, std::string(field.value()));
      }
    }
    std::string target(request.target());
    // Absolute-form too, so that the origin can stand in for an upstream proxy that passes
    // requests on as they come.
    if (target.rfind("http://", 0) == 0) {
      auto path = target.find('/', 7);
      target = path == std::string::npos ? "/" : target.substr(path);
    }
    if (target == "/stream") {
      co_await Stream(stream, servers);
      co_return;
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/octet-stream");
    if (request.method() == http::verb::post && target == "/echo") {
      response.body() = std::move(request.body());
    } else if (target.rfind("/bytes/", 0) == 0) {
      uint64_t size = 0;
      // Parsing stops at the first non-digit, so "/bytes/12x" gives 12. Without digits, or on
      // overflow, size stays 0 and the body is empty.
      std::from_chars(target.data() + 7, target.data() + target.size(), size);
      response.body() = PatternBytes(size);
    } else {
      response.result(http::status::not_found);
    }
    response.keep_alive(request.keep_alive());
    // Sets Content-Length from the body, so it must come after the body is final.
    response.prepare_payload();
    auto [write_ec, written] = co_await http::async_write(stream, response, kTuple);
    if (write_ec || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Adds up what arrives until the read fails, which includes the client's half-close. The other
// direction is still open then, so the answer can go out.
asio::awaitable<void> ServeCount(tcp::socket socket) {
  std::vector<char> buffer(64 * 1024);
  uint64_t total = 0;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
    total += n;
    if (ec) break;
  }
  std::string answer = "received " + std::to_string(total) + "\n";
  co_await asio::async_write(socket, asio::buffer(answer), kTuple);
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> ServeRecording(tcp::socket socket, TestServers& servers) {
  // Counted before any request is read, so a connection that sends nothing counts too.
  TestServersAccess::CountConnection(servers);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    auto [ec, n] = co_await http::async_read(stream, buffer, request, kTuple);
    if (ec) break;
    std::string authorization(request[http::field::proxy_authorization]);
    // Recorded before the reply is written, so a client that has its answer can already find the
    // value in RecordedAuthorizations. A missing header is stored as an empty string.
    TestServersAccess::Record(servers, authorization);
    http::response<http::string_body> response{http::status::ok, 11};
    response.body() = "recorded";
    response.keep_alive(request.keep_alive());
    if (authorization.empty()) {
      response.result(http::status::proxy_authentication_required);
      response.set(http::field::proxy_authenticate, "Basic realm=\"test\"");
      response.body() = "login first";
      // Ends the loop after this reply, so a client that retries with a login needs a new
      // connection and raises the count to 2.
      response.keep_alive(false);
    }
    response.prepare_payload();
    auto [write_ec, written] = co_await http::async_write(stream, response, kTuple);
    if (write_ec || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

template <typename Serve>
asio::awaitable<void> AcceptLoop(tcp::acceptor& acceptor, Serve serve) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

// Returns the bound port, or 0 when opening or binding fails. Port 0 lets the system choose one.
uint16_t Open(tcp::acceptor& acceptor, const asio::ip::address& address, uint16_t port = 0,
              int backlog = 64) {
  beast::error_code ec;
  tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return 0;
  if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    // A closed acceptor can be passed to Open again, and is_open() then tells the constructor not
    // to serve it.
    acceptor.close(ec);
    return 0;
  }
  acceptor.listen(backlog, ec);
  return acceptor.local_endpoint(ec).port();
}

}  // namespace

TestServers::TestServers() : http_v4_(io_), http_v6_(io_), count_(io_), recording_(io_), silent_(io_) {
  auto v4 = asio::ip::make_address("127.0.0.1");
  http_port_ = Open(http_v4_, v4);
  http_port_v6_ = Open(http_v6_, asio::ip::make_address("::1"), http_port_);
  // The IPv4 port number may be taken on ::1, so any free one will do. If this fails too, the port
  // stays 0 and no IPv6 loop starts.
  if (http_port_v6_ == 0) http_port_v6_ = Open(http_v6_, asio::ip::make_address("::1"));
  count_port_ = Open(count_, v4);
  recording_port_ = Open(recording_, v4);
  // Gets no accept loop, so clients connect but are never served.
  silent_port_ = Open(silent_, v4, 0, 16);

  auto serve_http = [this](tcp::socket s) { return ServeHttp(std::move(s), *this); };
  asio::co_spawn(io_, AcceptLoop(http_v4_, serve_http), asio::detached);
  if (http_v6_.is_open()) asio::co_spawn(io_, AcceptLoop(http_v6_, serve_http), asio::detached);
  asio::co_spawn(io_, AcceptLoop(count_, [](tcp::socket s) { return ServeCount(std::move(s)); }),
                 asio::detached);
  asio::co_spawn(
      io_, AcceptLoop(recording_, [this](tcp::socket s) { return ServeRecording(std::move(s), *this); }),
      asio::detached);
  // Started last: the ports are set by now, and the queued loops give run() work, without which it
  // would return at once.
  thread_ = std::thread([this] { io_.run(); });
}

TestServers::~TestServers() {
  // The accept loops never run out of work, so join() would hang without this stop.
  io_.stop();
  thread_.join();
}

std::vector<std::string> TestServers::RecordedAuthorizations() {
  std::lock_guard lock(mu_);
  return authorizations_;
}

std::vector<std::string> TestServers::OriginAuthorizations() {
  std::lock_guard lock(mu_);
  return origin_authorizations_;
}

int TestServers::RecordingConnections() {
  std::lock_guard lock(mu_);
  return recording_connections_;
}

bool TestServers::WaitStreamed(uint64_t bytes, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The total is checked before sleeping, so bytes already sent count; a later wait for more must
  // ask for a higher total.
  return cv_.wait_for(lock, timeout, [&] { return streamed_ >= bytes; });
}

}  // namespace ZorvWeb::qudo::testing

#include "loopback_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <string_view>

#include "support/loopback_listener.h"

namespace ZorvWeb::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// which is why the coroutines below test ec and return.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Gives 0 when the header is absent. The leading line break keeps a longer name such as
// X-Content-Length from matching; 17 is the length of the search text, and stoul skips the blanks
// after it and stops at the line end.
size_t ContentLength(std::string_view head) {
  std::string lower(head);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17));
}

}  // namespace

std::string PlainResponse(const std::string& body, const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct LoopbackServer::Impl {
  ServerScript script;
  std::optional<ssl::context> tls;  // outlives the io_context and every stream on it
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  // Guards closed, requests and server_names; mutable because the const getters lock it.
  mutable std::mutex mutex;
  mutable std::condition_variable closed_changed;
  int closed = 0;
  std::vector<std::string> requests;
  std::vector<std::string> server_names;

  // Works on a bare socket and on a TLS stream alike. It never closes the stream: returning is the
  // signal for the caller to do so.
  template <class Stream>
  asio::awaitable<void> Converse(Stream& stream) {
    if (script.mode == ServerMode::kSilentAtStart) {
      // A timer set to the largest time point does not fire, so the coroutine stays suspended,
      // with the connection open, until the io_context is destroyed.
      asio::steady_timer forever(ioc, asio::steady_timer::time_point::max());
      co_await forever.async_wait(kAwait);
      co_return;
    }
    std::string data;
    auto [ec, head_end] =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n", kAwait);
    if (ec) co_return;
    // The first read may already have taken in part of the body. With a 100-byte head and
    // Content-Length 22, want is 122; if 110 bytes are there, 12 more are read, and if all 122
    // are, the second read is skipped.
    size_t want = head_end + ContentLength(std::string_view(data).substr(0, head_end));
    if (data.size() < want) {
      auto [body_ec, n] = co_await asio::async_read(stream, asio::dynamic_buffer(data),
                                                    asio::transfer_exactly(want - data.size()), kAwait);
      if (body_ec) co_return;
    }
    {
      // Stored before any answer goes out, so a client that has its reply can rely on the record.
      // The inner block frees the lock before the next co_await.
      std::lock_guard lock(mutex);
      requests.push_back(data);
    }
    switch (script.mode) {
      case ServerMode::kSilent: {
        // Reading on is how the client's close is noticed; the bytes themselves are dropped.
        char sink[256];
        for (;;) {
          auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
          if (rec) co_return;
        }
      }
      case ServerMode::kTrickle: {
        asio::steady_timer pause(ioc);
        // The index wraps, so a 3-byte response goes out as bytes 0, 1, 2, 0 and so on until a
        // write fails. The response must not be empty, as its size is the divisor.
        for (size_t i = 0;; i = (i + 1) % script.response.size()) {
          auto [wec, n] = co_await asio::async_write(stream, asio::buffer(&script.response[i], 1), kAwait);
          if (wec) co_return;
          pause.expires_after(script.trickle_interval);
          co_await pause.async_wait(kAwait);
        }
      }
      default: {
        auto [wec, n] = co_await asio::async_write(stream, asio::buffer(script.response), kAwait);
        if (wec) co_return;
        if (script.mode == ServerMode::kReplyKeepOpen) {
          asio::steady_timer forever(ioc, asio::steady_timer::time_point::max());
          co_await forever.async_wait(kAwait);
        }
      }
    }
  }

  asio::awaitable<void> ServePlain(tcp::socket socket) {
    co_await Converse(socket);
    boost::system::error_code ignored;
    // Closes only the sending side: the client sees the end of the reply while this side can still
    // read.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Wait for the client to close, so that nothing it sent is answered with a reset.
    char sink[256];
    for (;;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), kAwait);
      if (ec) break;
    }
    // Reached only after Converse has returned, so connections in kReplyKeepOpen or kSilentAtStart
    // mode are not counted.
    std::lock_guard lock(mutex);
    ++closed;
    closed_changed.notify_all();
  }

  asio::awaitable<void> ServeTls(tcp::socket socket) {
    ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    if (script.mode != ServerMode::kSilentAtStart) {
      auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kAwait);
      if (ec) co_return;
      // The name is null when the client sent none, and that is stored as an empty string. A
      // failed handshake leaves no entry.
      const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
      std::lock_guard lock(mutex);
      server_names.push_back(name ? name : "");
    }
    co_await Converse(stream);
    // Sends the TLS close notification and waits for the client's; the error is dropped because
    // the connection ends here either way.
    co_await stream.async_shutdown(kAwait);
  }

  asio::awaitable<void> Accept(std::atomic<int>& connections) {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kAwait);
      if (ec) co_return;
      // Counted before the handshake, so clients that break it off are included.
      ++connections;
      if (tls) {
        asio::co_spawn(ioc, ServeTls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(ioc, ServePlain(std::move(socket)), asio::detached);
      }
    }
  }
};

LoopbackServer::LoopbackServer(ServerScript script, std::optional<TlsIdentity> identity)
    : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  if (identity) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(identity->cert_pem));
    impl_->tls->use_private_key(asio::buffer(identity->key_pem), ssl::context::pem);
  }
  port_ = ListenOnLoopback(impl_->acceptor, true);
  asio::co_spawn(impl_->ioc, impl_->Accept(connections_), asio::detached);
  thread_ = std::thread([this] { impl_->ioc.run(); });
}

// After the join no handler can run, so destroying Impl, with any coroutines still suspended on
// its io_context, cannot race with the loop.
LoopbackServer::~LoopbackServer() {
  impl_->ioc.stop();
  thread_.join();
}

std::string LoopbackServer::Url(const std::string& host, const std::string& target) const {
  return std::string(impl_->tls ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + target;
}

// Returns a copy made under the lock, so the caller can go through it while further requests are
// recorded.
std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool LoopbackServer::WaitForClosedConnections(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->closed_changed.wait_for(lock, limit, [&] { return impl_->closed >= n; });
}

std::vector<std::string> LoopbackServer::server_names() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->server_names;
}

}  // namespace ZorvWeb::testing

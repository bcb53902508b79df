#include "qudo/relay.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <memory>

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void ShutdownBoth(Stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

void CloseQuietly(Stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

bool OutOfDescriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

asio::awaitable<uint64_t> Pipe(Stream& from, Stream& to, std::span<const uint8_t> initial, uint64_t limit,
                               std::function<void()> progress) {
  uint64_t total = 0;
  // A failed read or write ends both directions at once.
  const auto abort = [&] {
    ShutdownBoth(from);
    ShutdownBoth(to);
  };
  if (!initial.empty()) {
    size_t first = static_cast<size_t>(std::min<uint64_t>(initial.size(), limit));
    auto [ec, n] = co_await asio::async_write(to, asio::buffer(initial.data(), first), kUseTuple);
    total += n;
    if (ec) {
      abort();
      co_return total;
    }
  }
  auto buffer = std::make_unique<uint8_t[]>(kRelayBuffer);
  while (total < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kRelayBuffer, limit - total));
    auto [read_ec, n] = co_await from.async_read_some(asio::buffer(buffer.get(), want), kUseTuple);
    if (n > 0) {
      auto [write_ec, written] = co_await asio::async_write(to, asio::buffer(buffer.get(), n), kUseTuple);
      total += written;
      if (progress) progress();
      if (write_ec) {
        abort();
        co_return total;
      }
    }
    if (read_ec == asio::error::eof) break;
    if (read_ec) {
      abort();
      co_return total;
    }
  }
  boost::system::error_code ignored;
  to.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return total;
}

asio::awaitable<void> RelayBoth(Stream& client, Stream& upstream, ConnectionRecord& record,
                                std::span<const uint8_t> client_pending,
                                std::span<const uint8_t> upstream_pending) {
  using namespace asio::experimental::awaitable_operators;
  client.expires_never();
  upstream.expires_never();
  auto [sent, received] =
      co_await (Pipe(client, upstream, client_pending) && Pipe(upstream, client, upstream_pending));
  record.sent += sent;
  record.received += received;
}

asio::awaitable<std::string> ConnectUpstream(Stream& upstream, const ProxyUrl& url,
                                             std::chrono::milliseconds timeout,
                                             const std::function<bool()>& make_room) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(url.host, ec);
  const bool literal = !ec;
  upstream.expires_after(timeout);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      if (!OutOfDescriptors(ec) || !make_room || !make_room()) break;
      boost::system::error_code ignored;
      upstream.socket().close(ignored);
    }
    if (literal) {
      auto [connect_ec] = co_await upstream.async_connect(tcp::endpoint(address, url.port), kUseTuple);
      ec = connect_ec;
    } else {
      tcp::resolver resolver(co_await asio::this_coro::executor);
      auto [resolve_ec, results] =
          co_await resolver.async_resolve(url.host, std::to_string(url.port), kUseTuple);
      if (resolve_ec) co_return "cannot resolve " + url.host + ": " + resolve_ec.message();
      auto [connect_ec, endpoint] = co_await upstream.async_connect(results, kUseTuple);
      ec = connect_ec;
    }
    if (!ec) break;
  }
  if (ec == boost::beast::error::timeout) co_return "no answer within the time limit";
  if (ec) co_return ec.message();
  upstream.socket().set_option(tcp::no_delay(true), ec);
  co_return std::string();
}

}  // namespace ZorvWeb::qudo

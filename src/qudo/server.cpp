#include "qudo/server.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <exception>
#include <memory>

#include "platform/log.h"
#include "qudo/http_session.h"
#include "qudo/memory_release.h"
#include "qudo/socket_owner.h"
#include "qudo/socks_session.h"

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kLog = "qudo";

// Any local account can reach a loopback port; the seller's proxy is for the seller's own
// programs, so only connections whose far end belongs to our user are served.
bool FromOurUser(Stream& client, const std::string& peer, SocketTables& tables) {
  boost::system::error_code ec;
  auto us = client.socket().local_endpoint(ec);
  auto them = ec ? tcp::endpoint() : client.socket().remote_endpoint(ec);
  std::optional<uid_t> owner;
  if (!ec) owner = tables.PeerOwner(us, them);
  if (owner && *owner == geteuid()) return true;
  platform::LogWarning(kLog, "refused a connection from " + peer + ": " +
                                 (owner ? "it belongs to user id " + std::to_string(*owner)
                                        : std::string("its owner cannot be found")) +
                                 ", not to ours");
  return false;
}

asio::awaitable<void> RunSession(Stream client, const SessionContext& context, SocketTables& tables,
                                 std::mutex& tables_mutex) {
  ConnectionRecord record;
  std::string peer = "?";
  boost::system::error_code ec;
  auto endpoint = client.socket().remote_endpoint(ec);
  if (!ec) peer = HostPort(endpoint.address().to_string(), endpoint.port());
  bool ours = false;
  {
    std::lock_guard lock(tables_mutex);
    ours = FromOurUser(client, peer, tables);
  }
  if (!ours) {
    CloseQuietly(client);
    co_return;
  }
  client.socket().set_option(tcp::no_delay(true), ec);
  if (context.options.scheme == Scheme::Http) {
    co_await RunHttpSession(std::move(client), context, record);
  } else {
    co_await RunSocksSession(std::move(client), context, record);
  }
  if (platform::LogEnabled(kLog, platform::LogLevel::Info)) {
    platform::LogInfo(kLog, peer + " -> " + (record.destination.empty() ? "?" : record.destination) + ": " +
                                record.result + ", sent " + std::to_string(record.sent) + " B, received " +
                                std::to_string(record.received) + " B");
  }
}

}  // namespace

// The accept loop: a friend of the server, for the session hooks.
class ServerAccess {
 public:
  static asio::awaitable<void> AcceptLoop(Server& server) {
    auto& acceptor = server.acceptor_;
    auto& context = server.context_;
    bool reported = false;  // one log line per spell of failures, not one per attempt
    for (;;) {
      asio::io_context& worker = *server.workers_[server.next_worker_];
      auto [ec, socket] = co_await acceptor.async_accept(asio::any_io_executor(worker.get_executor()), kUseTuple);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        // Out of descriptors: a client that still owes us its request head gives up its place to
        // the new one. With none to spare, wait a moment rather than retry at once (the listening
        // socket stays readable, so retrying at once would spin).
        if (OutOfDescriptors(ec) && co_await context.watches.CloseLongestWaiting()) continue;
        if (!reported) platform::LogWarning(kLog, "accept failed: " + ec.message() + "; retrying");
        reported = true;
        asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
        co_await pause.async_wait(kUseTuple);
        continue;
      }
      reported = false;
      server.next_worker_ = (server.next_worker_ + 1) % server.workers_.size();
      server.SessionStarted();
      asio::co_spawn(worker,
                     RunSession(Stream(std::move(socket)), context, server.tables_, server.tables_mutex_),
                     [&server](std::exception_ptr error) {
                       server.SessionEnded();
                       if (!error) return;
                       try {
                         std::rethrow_exception(error);
                       } catch (const std::exception& e) {
                         platform::LogError(kLog, std::string("session ended by an error: ") + e.what());
                       } catch (...) {
                         platform::LogError(kLog, "session ended by an unknown error");
                       }
                     });
    }
  }
};

Server::Server(std::vector<asio::io_context*> workers, Options options)
    : workers_(std::move(workers)),
      options_(std::move(options)),
      login_(options_.upstream.credentials),
      watches_(options_.client_timeout),
      context_{options_, login_, watches_},
      acceptor_(*workers_.front()) {}

std::string Server::Listen() {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(options_.listen_host, ec);
  if (ec) return "bad listening address " + options_.listen_host;
  tcp::endpoint endpoint(address, options_.listen_port);
  std::string where = HostPort(options_.listen_host, options_.listen_port);
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) return "cannot open a socket: " + ec.message();
  // Lets a restarted forwarder take its port back at once; a live listener still keeps it.
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor_.bind(endpoint, ec);
  if (ec) return "cannot listen on " + where + ": " + ec.message();
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + where + ": " + ec.message();
  return {};
}

uint16_t Server::Port() const {
  boost::system::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Server::Start() { asio::co_spawn(*workers_.front(), ServerAccess::AcceptLoop(*this), asio::detached); }

void Server::SessionStarted() {
  std::lock_guard lock(sessions_mutex_);
  ++live_sessions_;
  peak_sessions_ = std::max(peak_sessions_, live_sessions_);
}

void Server::SessionEnded() {
  bool trim = false;
  {
    std::lock_guard lock(sessions_mutex_);
    --live_sessions_;
    // The allocator keeps what the sessions freed for later; once the count has fallen well below
    // its peak, that memory goes back to the system.
    const size_t gone = peak_sessions_ - live_sessions_;
    if (live_sessions_ == 0 ? gone >= 16 : gone >= 64 && live_sessions_ <= peak_sessions_ / 2) {
      peak_sessions_ = live_sessions_;
      trim = true;
    }
  }
  if (!trim) return;
  // Each worker empties its own allocation cache (only a thread can empty its own); the last one
  // then gives the free pages back.
  auto left = std::make_shared<std::atomic<size_t>>(workers_.size());
  for (auto* worker : workers_) {
    asio::post(*worker, [left] {
      ReleaseThreadCache();
      if (left->fetch_sub(1) == 1) ReturnFreeMemory();
    });
  }
}

}  // namespace ZorvWeb::qudo

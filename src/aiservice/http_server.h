#pragma once
// HTTP/1.1 on 127.0.0.1: accepts connections, reads bounded requests, hands each to the
// ChatService and logs one line per request (method, path, status, time; never a body).
// A request that cannot be read or handled ends its own connection, never the service.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

#include "aiservice/bounded_parser.h"
#include "aiservice/chat_service.h"

namespace ZorvWeb::aiservice {

// Every part of a request is bounded: the head and trailer fields together, the body, the
// chunk extensions, and (in the server) the time to receive it all.
inline constexpr MessageLimits kRequestLimits{8 * 1024, 64 * 1024, 1024};

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, ChatService& service);

  // Binds and listens on 127.0.0.1:port (0 picks a free port). Returns why it could not.
  std::optional<std::string> Listen(unsigned short port);
  // The port bound by Listen.
  unsigned short Port() const;
  // Starts accepting on the io_context; sessions run there until it stops.
  void Start();
  // Stops accepting; connections in flight finish on their own.
  void Stop();

 private:
  boost::asio::awaitable<void> AcceptLoop();
  boost::asio::awaitable<void> Session(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  ChatService& service_;
  boost::asio::ip::tcp::acceptor acceptor_;
  size_t sessions_ = 0;  // connections open now
};

}  // namespace ZorvWeb::aiservice

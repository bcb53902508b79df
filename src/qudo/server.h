#pragma once
// The listening side of qudo: accepts browser connections of the user who runs it and runs one
// session for each.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "qudo/client_watch.h"
#include "qudo/options.h"
#include "qudo/session_context.h"
#include "qudo/socket_owner.h"
#include "qudo/upstream_login.h"

namespace ZorvWeb::qudo {

class Server {
 public:
  Server(boost::asio::io_context& io, Options options);

  // Binds and listens; returns a readable reason on failure (port taken, bad address).
  std::string Listen();
  // The port actually bound (useful when 0 was asked for). Valid after a successful Listen().
  uint16_t Port() const;
  // Starts accepting on the io_context's thread; sessions run until the io_context stops.
  void Start();

 private:
  boost::asio::io_context& io_;
  Options options_;
  UpstreamLogin login_;
  ClientWatches watches_;
  SessionContext context_;  // refers to the three members above
  SocketTables tables_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace ZorvWeb::qudo

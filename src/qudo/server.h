#pragma once
// The listening side of qudo: accepts browser connections of the user who runs it and runs one
// session for each, spread over the workers (one io_context per thread, a connection staying on
// the one it was given).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "qudo/client_watch.h"
#include "qudo/options.h"
#include "qudo/session_context.h"
#include "qudo/socket_owner.h"
#include "qudo/upstream_login.h"

namespace ZorvWeb::qudo {

class Server {
 public:
  // The acceptor lives on the first worker. The workers must outlive the server's sessions.
  Server(std::vector<boost::asio::io_context*> workers, Options options);

  // Binds and listens; returns a readable reason on failure (port taken, bad address).
  std::string Listen();
  // The port actually bound (useful when 0 was asked for). Valid after a successful Listen().
  uint16_t Port() const;
  // Starts accepting on the first worker; sessions run until the workers stop.
  void Start();

 private:
  friend class ServerAccess;
  void SessionStarted();
  // Gives freed memory back to the system once many sessions have ended.
  void SessionEnded();

  std::vector<boost::asio::io_context*> workers_;
  size_t next_worker_ = 0;  // used by the accept loop alone
  Options options_;
  UpstreamLogin login_;
  ClientWatches watches_;
  SessionContext context_;  // refers to the three members above
  std::mutex tables_mutex_;
  SocketTables tables_;  // one read buffer: one lookup at a time
  std::mutex sessions_mutex_;
  size_t live_sessions_ = 0;
  size_t peak_sessions_ = 0;  // since memory was last given back
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace ZorvWeb::qudo

#pragma once
// The listening socket of a test server: 127.0.0.1 only, on a port the system picks.

#include <boost/asio/ip/tcp.hpp>

namespace ZorvWeb::testing {

// Opens `acceptor` on 127.0.0.1 and a free port, and listens; gives the port. With
// `reuse_address`, a server may bind where connections of an earlier one linger in TIME_WAIT.
inline unsigned short ListenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, bool reuse_address = false) {
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  if (reuse_address) acceptor.set_option(boost::asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

}  // namespace ZorvWeb::testing

#pragma once
// Who owns the other end of a loopback TCP connection: the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6) list every socket with its addresses and its owner's uid.

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

namespace ZorvWeb::qudo {

struct SocketTableEntry {
  boost::asio::ip::tcp::endpoint local;
  boost::asio::ip::tcp::endpoint remote;
  unsigned state = 0;  // TCP_ESTABLISHED = 1, TCP_TIME_WAIT = 6, TCP_LISTEN = 10...
  uid_t uid = 0;
};

// One line of such a table; nullopt for the heading line or anything malformed.
std::optional<SocketTableEntry> ParseSocketTableLine(std::string_view line);

// The owner of the socket whose local address is `peer` and whose remote address is `us`, that is
// the far end of our connection `us` <- `peer`, in a table's text.
std::optional<uid_t> FindPeerOwner(std::string_view table, const boost::asio::ip::tcp::endpoint& us,
                                   const boost::asio::ip::tcp::endpoint& peer);

// The same, looked up in this machine's tables.
std::optional<uid_t> PeerOwner(const boost::asio::ip::tcp::endpoint& us,
                               const boost::asio::ip::tcp::endpoint& peer);

}  // namespace ZorvWeb::qudo

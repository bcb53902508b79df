#pragma once
// Who owns the other end of a loopback TCP connection: the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6) list every socket with its addresses and its owner's uid.

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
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

// This machine's tables, opened once: a lookup then needs no new descriptor, so it still works
// when the process has none left. The kernel is asked for the one socket first (sock_diag over
// netlink, a lookup by address); the text tables, which list every socket of the machine and take
// milliseconds to read when there are thousands, are read only when that answers nothing.
class SocketTables {
 public:
  SocketTables();
  ~SocketTables();
  SocketTables(const SocketTables&) = delete;
  SocketTables& operator=(const SocketTables&) = delete;

  // The owner of the far end of our connection `us` <- `peer`; nullopt when it cannot be found.
  std::optional<uid_t> PeerOwner(const boost::asio::ip::tcp::endpoint& us,
                                 const boost::asio::ip::tcp::endpoint& peer);

 private:
  // The owner by sock_diag; nullopt when the kernel cannot say.
  std::optional<uid_t> AskKernel(const boost::asio::ip::tcp::endpoint& us, const boost::asio::ip::tcp::endpoint& peer);

  int diag_ = -1;  // netlink, NETLINK_SOCK_DIAG
  uint32_t sequence_ = 0;
  int tcp_ = -1;
  int tcp6_ = -1;
  std::string text_;  // kept between lookups: the tables are read often
};

}  // namespace ZorvWeb::qudo

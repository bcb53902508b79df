#include "qudo/socket_owner.h"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace ZorvWeb::qudo {

namespace ip = boost::asio::ip;
using tcp = ip::tcp;

namespace {

constexpr unsigned kTimeWait = 6;
constexpr unsigned kListen = 10;

template <typename T>
bool ParseHex(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel keeps it, printed one 32-bit word at a time in this
// machine's byte order, then the port as a number.
std::optional<tcp::endpoint> ParseEndpoint(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  uint16_t port = 0;
  if (!ParseHex(text.substr(colon + 1), port)) return std::nullopt;
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes(address.size() / 2);
  for (size_t word = 0; word * 8 < address.size(); ++word) {
    uint32_t value = 0;
    if (!ParseHex(address.substr(word * 8, 8), value)) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  if (bytes.size() == 4) {
    ip::address_v4::bytes_type v4;
    std::copy(bytes.begin(), bytes.end(), v4.begin());
    return tcp::endpoint(ip::address_v4(v4), port);
  }
  ip::address_v6::bytes_type v6;
  std::copy(bytes.begin(), bytes.end(), v6.begin());
  return tcp::endpoint(ip::address_v6(v6), port);
}

// IPv4 clients of an IPv6 socket show as ::ffff:a.b.c.d on one side and a.b.c.d on the other.
tcp::endpoint Plain(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return tcp::endpoint(ip::make_address_v4(ip::v4_mapped, address.to_v6()), endpoint.port());
  }
  return endpoint;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<SocketTableEntry> ParseSocketTableLine(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
  auto words = Words(line);
  if (words.size() < 8 || words[0].empty() || words[0].back() != ':') return std::nullopt;
  SocketTableEntry entry;
  auto local = ParseEndpoint(words[1]);
  auto remote = ParseEndpoint(words[2]);
  if (!local || !remote || !ParseHex(words[3], entry.state)) return std::nullopt;
  unsigned long uid = 0;
  auto [end, ec] = std::from_chars(words[7].data(), words[7].data() + words[7].size(), uid);
  if (ec != std::errc() || end != words[7].data() + words[7].size()) return std::nullopt;
  entry.local = *local;
  entry.remote = *remote;
  entry.uid = static_cast<uid_t>(uid);
  return entry;
}

std::optional<uid_t> FindPeerOwner(std::string_view table, const tcp::endpoint& us,
                                   const tcp::endpoint& peer) {
  const auto want_local = Plain(peer);
  const auto want_remote = Plain(us);
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    auto entry = ParseSocketTableLine(table.substr(start, end - start));
    start = end + 1;
    // A socket in TIME_WAIT belongs to nobody any more (the kernel shows uid 0).
    if (!entry || entry->state == kTimeWait || entry->state == kListen) continue;
    if (Plain(entry->local) == want_local && Plain(entry->remote) == want_remote) return entry->uid;
  }
  return std::nullopt;
}

SocketTables::SocketTables()
    : diag_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)),
      tcp_(open("/proc/net/tcp", O_RDONLY | O_CLOEXEC)),
      tcp6_(open("/proc/net/tcp6", O_RDONLY | O_CLOEXEC)) {
  if (diag_ >= 0) {
    // A kernel that does not answer at once is not waited for: the tables remain.
    timeval limit{1, 0};
    setsockopt(diag_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
}

SocketTables::~SocketTables() {
  if (diag_ >= 0) close(diag_);
  if (tcp_ >= 0) close(tcp_);
  if (tcp6_ >= 0) close(tcp6_);
}

std::optional<uid_t> SocketTables::AskKernel(const tcp::endpoint& us, const tcp::endpoint& peer) {
  if (diag_ < 0) return std::nullopt;
  const auto far = Plain(peer);
  const auto near = Plain(us);
  if (far.address().is_v4() != near.address().is_v4()) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its addresses
  message.header.nlmsg_seq = ++sequence_;
  auto& request = message.request;
  request.sdiag_family = far.address().is_v4() ? AF_INET : AF_INET6;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  // The socket wanted is the far end: its source is the peer, its destination is us.
  request.id.idiag_sport = htons(far.port());
  request.id.idiag_dport = htons(near.port());
  if (far.address().is_v4()) {
    auto src = far.address().to_v4().to_bytes();
    auto dst = near.address().to_v4().to_bytes();
    std::memcpy(request.id.idiag_src, src.data(), src.size());
    std::memcpy(request.id.idiag_dst, dst.data(), dst.size());
  } else {
    auto src = far.address().to_v6().to_bytes();
    auto dst = near.address().to_v6().to_bytes();
    std::memcpy(request.id.idiag_src, src.data(), src.size());
    std::memcpy(request.id.idiag_dst, dst.data(), dst.size());
  }
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(diag_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    ssize_t n = recv(diag_, answer, sizeof answer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    auto length = static_cast<unsigned>(n);
    for (; NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
      // An answer to an earlier question that timed out is passed over.
      if (header->nlmsg_seq != sequence_) continue;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return std::nullopt;  // NLMSG_ERROR: no such socket, or no answer this kernel gives
      }
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      if (found->idiag_state == kTimeWait || found->idiag_state == kListen) return std::nullopt;
      return static_cast<uid_t>(found->idiag_uid);
    }
  }
}

std::optional<uid_t> SocketTables::PeerOwner(const tcp::endpoint& us, const tcp::endpoint& peer) {
  if (auto uid = AskKernel(us, peer)) return uid;
  for (int fd : {tcp_, tcp6_}) {
    if (fd < 0) continue;
    // Read from the start each time: the kernel writes the table anew for every read from 0.
    if (lseek(fd, 0, SEEK_SET) != 0) continue;
    text_.clear();
    char chunk[16384];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text_.append(chunk, static_cast<size_t>(n));
    }
    if (auto uid = FindPeerOwner(text_, us, peer)) return uid;
  }
  return std::nullopt;
}

}  // namespace ZorvWeb::qudo

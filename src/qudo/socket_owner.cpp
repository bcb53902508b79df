#include "qudo/socket_owner.h"

#include <fcntl.h>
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
    : tcp_(open("/proc/net/tcp", O_RDONLY | O_CLOEXEC)),
      tcp6_(open("/proc/net/tcp6", O_RDONLY | O_CLOEXEC)) {}

SocketTables::~SocketTables() {
  if (tcp_ >= 0) close(tcp_);
  if (tcp6_ >= 0) close(tcp6_);
}

std::optional<uid_t> SocketTables::PeerOwner(const tcp::endpoint& us, const tcp::endpoint& peer) {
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

// Feeds arbitrary bytes to qudo's SOCKS5 side in the order the session reads them: the
// client's greeting and request, then (what follows) the upstream's method choice, login
// status and reply. Checks the lengths the codec gives and that an address is only ever
// described from a whole message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "qudo/socks5_codec.h"

namespace {

namespace socks5 = ZorvWeb::qudo::socks5;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> all) : rest_(all) {}
  // Appends `n - out.size()` more bytes to `out`, as ReadExactly does; false at the end.
  bool ReadUpTo(std::vector<uint8_t>& out, size_t n) {
    Check(out.size() <= n);
    const size_t want = n - out.size();
    if (rest_.size() < want) return false;
    out.insert(out.end(), rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(want));
    rest_ = rest_.subspan(want);
    return true;
  }

 private:
  std::span<const uint8_t> rest_;
};

// A request or reply, read as ReadMessage does; true when one was read whole.
bool ReadMessage(Bytes& in, std::vector<uint8_t>& message) {
  message.clear();
  if (!in.ReadUpTo(message, socks5::kMessageHead)) return false;
  const auto length = socks5::RequestOrReplyLength(message);
  if (length.error) {
    Check(socks5::DescribeAddress(message) == "?");
    return false;
  }
  Check(length.total >= 4 + 1 + 1 + 2 && length.total <= 4 + 1 + 255 + 2);  // a one-byte name is shortest
  if (!in.ReadUpTo(message, length.total)) return false;
  const std::string where = socks5::DescribeAddress(message);
  Check(where != "?" && !where.empty());
  const uint16_t port = static_cast<uint16_t>(message[length.total - 2] << 8 | message[length.total - 1]);
  Check(where.ends_with(":" + std::to_string(port)));
  // Never from a part of one.
  for (size_t k = 0; k < length.total; ++k) {
    Check(socks5::DescribeAddress(std::span<const uint8_t>(message).first(k)) == "?");
  }
  return true;
}

void CheckBuilt() {
  for (auto code : {socks5::Reply::Succeeded, socks5::Reply::CommandNotSupported}) {
    const auto reply = socks5::BuildReply(code);
    const auto length = socks5::RequestOrReplyLength(reply);
    Check(!length.error && length.total == reply.size());
    Check(socks5::DescribeAddress(reply) == "0.0.0.0:0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (CheckBuilt(), true);
  (void)built;
  const std::span<const uint8_t> all(data, size);
  // The codec on the raw bytes, whatever their length.
  (void)socks5::DescribeAddress(all);
  (void)socks5::RequestOrReplyLength(all);
  (void)socks5::OffersMethod(all, socks5::kMethodNoAuth);

  Bytes in(all);
  std::vector<uint8_t> greeting;
  if (!in.ReadUpTo(greeting, 2)) return 0;
  const auto greeting_length = socks5::GreetingLength(greeting);
  if (!greeting_length) return 0;
  Check(*greeting_length >= 3 && *greeting_length <= 2 + 255);
  if (!in.ReadUpTo(greeting, *greeting_length)) return 0;
  (void)socks5::OffersMethod(greeting, socks5::kMethodNoAuth);

  std::vector<uint8_t> request;
  if (!ReadMessage(in, request)) return 0;

  // The upstream's side of the handshake.
  std::vector<uint8_t> choice;
  if (!in.ReadUpTo(choice, 2)) return 0;
  if (choice[1] == socks5::kMethodUserPass) {
    std::vector<uint8_t> status;
    if (!in.ReadUpTo(status, 2)) return 0;
  }
  std::vector<uint8_t> reply;
  ReadMessage(in, reply);
  return 0;
}

#include "tool/secure_random.h"

#include <openssl/rand.h>

#include <limits>
#include <utility>
#include <vector>

namespace ZorvWeb {

std::optional<std::int32_t> SecureRandomInt(std::int32_t min, std::int32_t max) {
  if (min > max) std::swap(min, max);
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min) + 1;
  // Draws above the largest multiple of the span would favour the low values: draw again.
  const std::uint64_t limit = (std::uint64_t{1} << 32) / span * span;
  for (;;) {
    std::uint32_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) return std::nullopt;
    if (draw < limit) return static_cast<std::int32_t>(min + static_cast<std::int64_t>(draw % span));
  }
}

std::string SecureRandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (bytes > 0 && RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace ZorvWeb

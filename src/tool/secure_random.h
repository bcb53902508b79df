#pragma once
// Random values from the operating system's cryptographic generator (OpenSSL RAND_bytes),
// for what must not be guessed: the installation's identifier and the cloud-cookie keys.

#include <cstdint>
#include <optional>
#include <string>

namespace ZorvWeb {

// Uniform in [min, max], both ends included (bounds in either order); nullopt when the
// generator fails. Any thread.
std::optional<std::int32_t> SecureRandomInt(std::int32_t min, std::int32_t max);

// `bytes` random bytes as lower-case hexadecimal (twice as many characters); "" when the
// generator fails. Any thread.
std::string SecureRandomHex(std::size_t bytes);

}  // namespace ZorvWeb

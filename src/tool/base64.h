#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, one line), through OpenSSL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZorvWeb {

// The bytes as one line of standard Base64 with its padding; "" for no bytes.
std::string EncodeBase64(std::string_view bytes);

// Standard Base64 only: the 64 letters, padding at the end only, a length a multiple of
// four; nullopt for anything else (blanks and line breaks included).
std::optional<std::vector<std::uint8_t>> DecodeBase64Strict(const std::string& text);

}  // namespace ZorvWeb

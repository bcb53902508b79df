#include "app/favorites_clipboard.h"

#include <openssl/evp.h>

#include "platform/clipboard.h"

namespace ZorvWeb {

std::optional<std::vector<std::uint8_t>> DecodeBase64Strict(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++pad;
    } else if (!letter || pad > 0) {
      return std::nullopt;  // not of the alphabet, or a letter after padding
    }
  }
  if (pad > 2) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as bytes.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool CopyFavorite(const VectorPtr<DlistHstring>& favorites, std::int32_t index, platform::Clipboard& clipboard) {
  if (!favorites || index < 0 || static_cast<std::size_t>(index) >= favorites->Size()) return false;
  const auto& entry = favorites->GetAt(static_cast<std::size_t>(index));
  if (entry->Index() == 0) {
    clipboard.SetText(entry->Name2());
    return true;
  }
  const auto bytes = DecodeBase64Strict(entry->Name2());
  return bytes && clipboard.SetImage(*bytes);
}

}  // namespace ZorvWeb

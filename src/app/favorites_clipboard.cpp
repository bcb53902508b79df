#include "app/favorites_clipboard.h"

#include "platform/clipboard.h"

namespace ZorvWeb {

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

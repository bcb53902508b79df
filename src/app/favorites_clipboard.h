#pragma once
// A chosen favourite onto the clipboard: its text, or the picture its text holds in Base64.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/dlist_hstring.h"
#include "model/observable_vector.h"
#include "tool/base64.h"

namespace ZorvWeb {

namespace platform {
class Clipboard;
}

// What the favourites list does when `index` is selected: -1 or a position outside the list
// does nothing; a favourite of kind 0 puts its Name2 on the clipboard as text, any other kind
// the picture Name2 holds. Text that is no Base64, or bytes that are no picture, leave the
// clipboard as it was. True when the clipboard changed.
bool CopyFavorite(const VectorPtr<DlistHstring>& favorites, std::int32_t index, platform::Clipboard& clipboard);

}  // namespace ZorvWeb

#pragma once
// Marking unread message reports as read: one profile from the marker in its tab, or every
// shown profile from the unread text.

#include <cstdint>

#include "model/dwiew_mode.h"

namespace ZorvWeb {

// The profile at `position` of Items (the marker's tag); a position outside Items does nothing.
void MarkProfileRead(DWiewMode& model, std::int64_t position);
// Every profile of ItemsE; profiles that are not shown keep their counts.
void MarkShownRead(DWiewMode& model);

}  // namespace ZorvWeb

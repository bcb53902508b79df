/*
 * Resets the count and marker colour of one profile or of the shown ones, then updates the model's
 * own unread text.
 */
#include "app/mark_read.h"

namespace ZorvWeb {
namespace {

void Reset(EdgeControlModel& profile) {
  profile.MsgC(0);
  profile.MColor(kTransparent);
}

}  // namespace

void MarkProfileRead(DWiewMode& model, std::int64_t position) {
  const auto& items = *model.Items();
  if (position < 0 || static_cast<std::uint64_t>(position) >= items.Size()) return;
  Reset(*items.GetAt(static_cast<std::size_t>(position)));
  model.MsgC(std::string());  // the unread text counts again
}

void MarkShownRead(DWiewMode& model) {
  // Without a shown list, the unread text is left alone too.
  if (!model.ItemsE()) return;
  for (const auto& profile : *model.ItemsE()) Reset(*profile);
  model.MsgC(std::string());
}

}  // namespace ZorvWeb

#pragma once
// The GTK dispatcher's loop run until a condition holds, with a limit that wakes the loop
// itself so that a condition nothing else wakes it for is still given up on in time.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/gtk/gtk_dispatcher.h"

namespace ZorvWeb::testing {

// False when `limit` passed first.
inline bool RunLoopUntil(platform::gtk::GtkDispatcher& dispatcher, const std::function<bool()>& done,
                         std::chrono::milliseconds limit) {
  bool timed_out = false;
  auto alive = std::make_shared<bool>(true);
  dispatcher.PostAfter(limit, [&, alive] {
    if (*alive) timed_out = true;
  });
  dispatcher.RunUntil([&] { return timed_out || done(); });
  *alive = false;
  return !timed_out;
}

}  // namespace ZorvWeb::testing

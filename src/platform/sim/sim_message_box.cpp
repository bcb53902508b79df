/*
 * Appends each box to a list under a mutex and hands back copies, so boxes can be shown and read
 * from different threads.
 */
#include "platform/sim/sim_message_box.h"

namespace ZorvWeb::platform::sim {

void SimMessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
  std::lock_guard lock(mu_);
  shown_.push_back({text, caption, flags, false});
}

void SimMessageBox::ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) {
  std::lock_guard lock(mu_);
  // The final true is the only trace of blocking; nothing waits here.
  shown_.push_back({text, caption, flags, true});
}

std::vector<ShownBox> SimMessageBox::Shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void SimMessageBox::Clear() {
  std::lock_guard lock(mu_);
  shown_.clear();
}

}  // namespace ZorvWeb::platform::sim

/*
 * Keeps a mutex-guarded list of boxes in call order, which both show methods append to and tests
 * read back as a copy.
 */
#pragma once
// Records every box instead of showing it.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace ZorvWeb::platform::sim {

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  // True when the box came through ShowBlocking, which here returns without waiting.
  bool blocking = false;
};

class SimMessageBox final : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) override;

  std::vector<ShownBox> Shown() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<ShownBox> shown_;
};

}  // namespace ZorvWeb::platform::sim

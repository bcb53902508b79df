#pragma once
// The toast "ZorvWeb.ShezTitle": a small frameless window at the bottom right of the work
// area that shows the last message for four seconds without taking the focus.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}

class ShezTitle {
 public:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 80;
  static constexpr std::chrono::milliseconds kShowFor{4000};

  // Dispatcher thread. The window starts hidden; its first activation sets it up.
  ShezTitle(Tool& tool, platform::WindowHost& host);
  ~ShezTitle();
  ShezTitle(const ShezTitle&) = delete;
  ShezTitle& operator=(const ShezTitle&) = delete;

  // The last message, else "您有新的消息", shown for kShowFor. Does nothing before the
  // first activation.
  void Show();
  void Hide();
  // The Activated handler: the set-up runs on the first activation only.
  void Window_Activated();

  const std::string& Text() const { return text_; }
  // Runs when the shown text changes (the view draws it).
  std::function<void(const std::string&)> text_changed;

 private:
  Tool& tool_;
  platform::WindowHost& host_;
  std::string text_;
  bool first_activation_ = true;
  bool has_handle_ = false;
  std::uint64_t shows_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb

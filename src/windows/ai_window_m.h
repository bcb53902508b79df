#pragma once
// The AI window "ZorvWeb.AIWindowM": one page and nothing else, in a browser of its own (the
// data folder data/ai), opened at the address of the setting ai_window_url (about:blank when
// empty). Made once at start; closing it only hides it and keeps the page; the exit stops
// and closes the page, then the window. The browser starts at the first activation, so a
// program that never shows the window runs no browser for it. Dispatcher thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/browser_environment.h"
#include "platform/event.h"
#include "platform/task.h"
#include "platform/web_view.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}

class AIWindowM {
 public:
  static constexpr int kWidth = 1600;
  static constexpr int kHeight = 800;

  AIWindowM(Tool& tool, platform::WindowHost& host, platform::BrowserLauncher& launcher);
  ~AIWindowM();
  AIWindowM(const AIWindowM&) = delete;
  AIWindowM& operator=(const AIWindowM&) = delete;

  // Stores whether a close really closes, then closes: only the program's exit passes true.
  void CloseWindow(bool exiting);
  // First activation only: 1600 by 800, icon, centred in the work area, the page started.
  void Window_Activated();
  // The close request: true keeps the window (hidden, its page still loaded).
  bool Window_Closed();

  // The page's data folder and first address.
  std::string DataFolder() const;
  std::string StartAddress() const;
  const std::shared_ptr<platform::BrowserEnvironment>& Environment() const { return environment_; }
  const std::shared_ptr<platform::WebView>& Page() const { return page_; }
  // Why the page could not be shown; empty while it starts or once it has.
  const std::string& PageError() const { return page_error_; }
  // Raised when Page() or PageError() changes.
  platform::Event<>& PageChanged() { return page_changed_; }

 private:
  platform::Task<void> StartPage();

  Tool& tool_;
  platform::WindowHost& host_;
  platform::BrowserLauncher& launcher_;
  bool first_activation_ = true;
  std::shared_ptr<platform::BrowserEnvironment> environment_;
  std::shared_ptr<platform::WebView> page_;
  std::string page_error_;
  platform::Event<> page_changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb

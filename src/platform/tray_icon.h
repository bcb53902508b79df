#pragma once
// The program's icon in the desktop's tray, with a short menu.

#include <functional>
#include <string>
#include <vector>

namespace ZorvWeb::platform {

struct TrayMenuItem {
  std::string label;
  std::function<void()> on_click;  // runs on the dispatcher thread
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // All members: dispatcher thread.
  // Puts the icon up with its tip and menu; may be called once.
  virtual void Show(const std::string& icon_path, const std::string& tooltip, std::vector<TrayMenuItem> menu) = 0;
  // Runs when the icon itself is clicked.
  virtual void OnActivate(std::function<void()> handler) = 0;
  // Whether some tray host shows the icon now. Without one a window that hides itself
  // would be out of the user's reach, so callers minimise instead.
  virtual bool HostAvailable() const = 0;
  // Takes the icon down.
  virtual void Remove() = 0;
};

}  // namespace ZorvWeb::platform

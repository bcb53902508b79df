#include "windows/window_placement.h"

#include "platform/window_host.h"

namespace ZorvWeb {

void PlaceCentred(platform::WindowHost& host, const std::string& app_dir, int width, int height) {
  host.Resize(width, height);
  host.SetIcon(app_dir + "/Assets/img/chrome.ico");
  const platform::Rect area = host.WorkArea();
  host.Move(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

bool HideUnlessReallyClosing(platform::WindowHost& host, bool really_close) {
  if (really_close) return false;
  host.Hide();
  return true;
}

}  // namespace ZorvWeb

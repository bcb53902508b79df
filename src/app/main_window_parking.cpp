/*
 * Answers close requests by putting the window away until SetExiting is called, and remembers its
 * bounds so that showing it again can restore its place.
 */
#include "app/main_window_parking.h"

#include "platform/tray_icon.h"

namespace ZorvWeb {

MainWindowParking::MainWindowParking(platform::WindowHost& host, platform::TrayIcon& tray) : host_(host), tray_(tray) {
  host_.OnCloseRequest([this] { return Window_Closed(); });
}

// The handler captures this object, so it is replaced with an empty one before the object goes.
MainWindowParking::~MainWindowParking() { host_.OnCloseRequest({}); }

void MainWindowParking::ShowOrHide(bool show) {
  if (show) {
    if (host_.IsMinimized()) {
      host_.Activate();  // restored where it was
      return;
    }
    if (parked_) host_.Move(saved_.x, saved_.y);
    parked_ = false;
    host_.SetTaskbarButton(true);
    host_.Activate();
    return;
  }
  if (!tray_.HostAvailable()) {
    host_.Minimize();
    return;
  }
  if (!parked_) saved_ = host_.Bounds();  // parking twice keeps the first place
  const platform::Rect area = host_.WorkArea();
  host_.SetTaskbarButton(false);
  // A work area of 1920 by 1040 at the origin gives 1918, 1038.
  host_.Move(area.x + area.width - kParkCorner, area.y + area.height - kParkCorner);
  host_.ShowWithoutFocus();
  parked_ = true;
}

bool MainWindowParking::Window_Closed() {
  if (exiting_) return false;
  ShowOrHide(false);
  return true;
}

}  // namespace ZorvWeb

#pragma once
// Putting the main window away into the tray and bringing it back. Closing the window parks
// it: off the taskbar, pushed past the bottom-right corner of the work area but for a
// two-pixel corner, still running. Without a tray host to bring it back from, it is
// minimised instead, so the program never becomes unreachable.

#include "platform/window_host.h"

namespace ZorvWeb {

namespace platform {
class TrayIcon;
}

class MainWindowParking {
 public:
  MainWindowParking(platform::WindowHost& host, platform::TrayIcon& tray);
  ~MainWindowParking();
  MainWindowParking(const MainWindowParking&) = delete;
  MainWindowParking& operator=(const MainWindowParking&) = delete;

  void ShowOrHide(bool show);
  // The close request: true keeps the window (parked) unless the program is exiting.
  bool Window_Closed();
  void SetExiting() { exiting_ = true; }
  bool Exiting() const { return exiting_; }
  bool Parked() const { return parked_; }
  const platform::Rect& SavedPosition() const { return saved_; }

  static constexpr int kParkCorner = 2;

 private:
  platform::WindowHost& host_;
  platform::TrayIcon& tray_;
  platform::Rect saved_;
  bool parked_ = false;
  bool exiting_ = false;
};

}  // namespace ZorvWeb

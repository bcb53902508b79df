#pragma once
// A top-level window as the program's window classes see it. Geometry is in screen pixels;
// where the windowing system does not let a client place itself (Wayland), positions are
// recorded and reported back but not applied.

#include <functional>
#include <string>

namespace ZorvWeb::platform {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // All members: dispatcher thread. A closed window ignores every call.

  // Shows the window (restoring it when minimised) and gives it the focus.
  virtual void Activate() = 0;
  // Shows the window without taking the focus from the window the user works in.
  virtual void ShowWithoutFocus() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Minimize() = 0;
  virtual bool IsMinimized() const = 0;

  // Asks the window to close, as its close box does: the close-request handler may cancel
  // it (returns true). Not cancelled, the window is gone for good and OnClosed runs.
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;
  // The handler returns true to keep the window open. Runs for Close() and the close box.
  virtual void OnCloseRequest(std::function<bool()> handler) = 0;
  // Runs on Activate() and whenever the user makes the window the active one; handlers
  // must bear being run twice for one activation.
  virtual void OnActivated(std::function<void()> handler) = 0;

  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  // An image file; one that cannot be read leaves the icon as it was.
  virtual void SetIcon(const std::string& path) = 0;

  virtual void Resize(int width, int height) = 0;
  virtual void Move(int x, int y) = 0;
  virtual Rect Bounds() const = 0;
  // The usable part of the display that holds the window (the primary one when none does).
  virtual Rect WorkArea() const = 0;
  // Pixels per 96 dpi of that display: 1.5 at 144 dpi.
  virtual double Scale() const = 0;

  // Window decoration and stacking.
  virtual void SetDecorated(bool on) = 0;
  virtual void SetTaskbarButton(bool on) = 0;
  virtual void SetKeepAbove(bool on) = 0;
};

}  // namespace ZorvWeb::platform

#pragma once
// A Gtk::Window as a WindowHost. On X11 the window is placed, kept above, kept off the
// taskbar and shown without focus through the X server and the window manager's hints; on
// other backends those requests are recorded and reported back but not applied.

#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "platform/window_host.h"

namespace ZorvWeb::platform::gtk {

class GtkWindowHost final : public WindowHost {
 public:
  // The window stays owned by the caller and must outlive this host.
  explicit GtkWindowHost(Gtk::Window& window);
  ~GtkWindowHost() override;
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  void Activate() override;
  void ShowWithoutFocus() override;
  void Hide() override;
  bool IsVisible() const override;
  void Minimize() override;
  bool IsMinimized() const override;
  void Close() override;
  bool IsClosed() const override { return closed_; }
  void OnCloseRequest(std::function<bool()> handler) override { close_request_ = std::move(handler); }
  void OnActivated(std::function<void()> handler) override { activated_ = std::move(handler); }
  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void SetIcon(const std::string& path) override { icon_ = path; }
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  Rect Bounds() const override { return bounds_; }
  Rect WorkArea() const override;
  double Scale() const override;
  void SetDecorated(bool on) override;
  void SetTaskbarButton(bool on) override;
  void SetKeepAbove(bool on) override;

  Gtk::Window& window() { return window_; }
  const std::string& Icon() const { return icon_; }
  bool TaskbarButton() const { return taskbar_button_; }
  bool KeepAbove() const { return keep_above_; }

 private:
  void ApplyX11();  // the recorded placement and hints, once the window has its X window
  bool IsX11() const;

  Gtk::Window& window_;
  Rect bounds_;
  bool placed_ = false;
  bool closed_ = false;
  bool taskbar_button_ = true;
  bool keep_above_ = false;
  std::string icon_;
  std::function<bool()> close_request_;
  std::function<void()> activated_;
  sigc::connection close_conn_;
  sigc::connection active_conn_;
  sigc::connection map_conn_;
};

}  // namespace ZorvWeb::platform::gtk

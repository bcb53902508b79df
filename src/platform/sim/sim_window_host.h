#pragma once
// A window without a display: it keeps what it was told and records the calls, in order.

#include <functional>
#include <string>
#include <vector>

#include "platform/window_host.h"

namespace ZorvWeb::platform::sim {

class SimWindowHost final : public WindowHost {
 public:
  // The display the window is on: its work area and its scale.
  explicit SimWindowHost(Rect work_area = {0, 0, 1920, 1040}, double scale = 1.0)
      : work_area_(work_area), scale_(scale) {}

  void Activate() override;
  void ShowWithoutFocus() override;
  void Hide() override;
  bool IsVisible() const override { return visible_; }
  void Minimize() override;
  bool IsMinimized() const override { return minimized_; }
  void Close() override;
  bool IsClosed() const override { return closed_; }
  void OnCloseRequest(std::function<bool()> handler) override { close_request_ = std::move(handler); }
  void OnActivated(std::function<void()> handler) override { activated_ = std::move(handler); }
  void SetTitle(const std::string& title) override;
  std::string Title() const override { return title_; }
  void SetIcon(const std::string& path) override;
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  Rect Bounds() const override { return bounds_; }
  Rect WorkArea() const override { return work_area_; }
  double Scale() const override { return scale_; }
  void SetDecorated(bool on) override;
  void SetTaskbarButton(bool on) override;
  void SetKeepAbove(bool on) override;

  // Inspection.
  bool HasFocus() const { return focused_; }
  bool Decorated() const { return decorated_; }
  bool TaskbarButton() const { return taskbar_button_; }
  bool KeepAbove() const { return keep_above_; }
  const std::string& Icon() const { return icon_; }
  // Every call by name ("Activate", "Move 10 20", ...), in order.
  std::vector<std::string> calls;
  // The user clicks the close box.
  void UserCloses() { Close(); }
  // Another window takes the focus.
  void LoseFocus() { focused_ = false; }

 private:
  Rect work_area_;
  double scale_;
  Rect bounds_;
  std::string title_;
  std::string icon_;
  bool visible_ = false;
  bool minimized_ = false;
  bool focused_ = false;
  bool closed_ = false;
  bool decorated_ = true;
  bool taskbar_button_ = true;
  bool keep_above_ = false;
  std::function<bool()> close_request_;
  std::function<void()> activated_;
};

}  // namespace ZorvWeb::platform::sim

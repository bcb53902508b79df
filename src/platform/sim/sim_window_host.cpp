/*
 * Keeps window state in plain fields and logs the calls that show, hide, move, size or close the
 * window. Once closed, these methods change and log nothing. Title, icon and decoration changes
 * update state without a log entry.
 */
#include "platform/sim/sim_window_host.h"

namespace ZorvWeb::platform::sim {

void SimWindowHost::Activate() {
  if (closed_) return;
  calls.push_back("Activate");
  visible_ = true;
  minimized_ = false;
  focused_ = true;
  // Called last, so the handler already sees the window visible, restored and focused.
  if (activated_) activated_();
}

void SimWindowHost::ShowWithoutFocus() {
  if (closed_) return;
  calls.push_back("ShowWithoutFocus");
  // Focus and the minimized flag keep their values.
  visible_ = true;
}

void SimWindowHost::Hide() {
  if (closed_) return;
  calls.push_back("Hide");
  visible_ = false;
  focused_ = false;
}

void SimWindowHost::Minimize() {
  if (closed_) return;
  calls.push_back("Minimize");
  // Visibility is left alone: a shown window that is minimized still reports visible.
  minimized_ = true;
  focused_ = false;
}

void SimWindowHost::Close() {
  if (closed_) return;
  calls.push_back("Close");
  // A handler returning true keeps the window open, yet the attempt stays in the log. Without a
  // handler the window closes.
  if (close_request_ && close_request_()) return;
  closed_ = true;
  visible_ = false;
  focused_ = false;
}

void SimWindowHost::SetTitle(const std::string& title) {
  if (closed_) return;
  title_ = title;
}

void SimWindowHost::SetIcon(const std::string& path) {
  if (closed_) return;
  icon_ = path;
}

void SimWindowHost::Resize(int width, int height) {
  if (closed_) return;
  calls.push_back("Resize " + std::to_string(width) + " " + std::to_string(height));
  bounds_.width = width;
  bounds_.height = height;
}

void SimWindowHost::Move(int x, int y) {
  if (closed_) return;
  calls.push_back("Move " + std::to_string(x) + " " + std::to_string(y));
  bounds_.x = x;
  bounds_.y = y;
}

void SimWindowHost::SetDecorated(bool on) {
  if (!closed_) decorated_ = on;
}

void SimWindowHost::SetTaskbarButton(bool on) {
  if (!closed_) taskbar_button_ = on;
}

void SimWindowHost::SetKeepAbove(bool on) {
  if (!closed_) keep_above_ = on;
}

}  // namespace ZorvWeb::platform::sim

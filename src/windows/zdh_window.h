#pragma once
// The script-set editor "ZorvWeb.ZDHWindow": the list of script sets, one set edited at a time
// on a copy (DWiewMode::Jctexto), saved to "js.d" as a whole. Closing it only hides it until
// the program ends.

#include <cstdint>
#include <functional>
#include <string>

#include "model/dwiew_mode.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}  // namespace platform

class ZDHWindow {
 public:
  static constexpr int kWidth = 1600;
  static constexpr int kHeight = 800;
  static constexpr const char* kSaveFailed = "脚本集没有保存：无法写入 ";

  ZDHWindow(Tool& tool, platform::WindowHost& host);
  ~ZDHWindow();
  ZDHWindow(const ZDHWindow&) = delete;
  ZDHWindow& operator=(const ZDHWindow&) = delete;

  // Stores whether a close really closes, then closes: only the program's exit passes true.
  void CloseWindow(bool exiting);
  std::int32_t MyProperty() const { return my_property_; }
  void MyProperty(std::int32_t value) { my_property_ = value; }
  const DWiewModePtr& mdWiewMode() const;
  // Shows the window and gives it the focus (what the profile manager's button calls).
  void Show();

  // Jctexto := a copy of the first set named `name`; nothing when there is none.
  void Select_Click(const std::string& name);
  // Takes the fields' pending edits (commit_edits), replaces the first set of the edited name
  // by a copy appended last, and writes "js.d". False, and the user told, when the file was
  // not written; the list keeps the change either way.
  bool Save_Click();
  // Removes the first set named `name`, in memory only: the file follows at the next save.
  void Delete_Click(const std::string& name);
  // First activation only: size, icon, centred in the work area.
  void Window_Activated();
  // The close request: true keeps the window (hidden).
  bool Window_Closed();

  // The view puts what is typed but not yet committed into Jctexto; Save runs it first.
  std::function<void()> commit_edits;

 private:
  Tool& tool_;
  platform::WindowHost& host_;
  bool first_activation_ = true;
  std::int32_t my_property_ = 0;
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb

#pragma once
// The script runner "ZorvWeb.CaijiDog": a small tool window that runs a typed page script in
// the page of one open profile (by default the link lister) and shows the script's result as
// JSON text. Closing it closes it for good.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/task.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class IEdgeControl;
class Tool;
namespace platform {
class WindowHost;
}  // namespace platform

class CaijiDog {
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 560;

  CaijiDog(Tool& tool, platform::WindowHost& host);
  ~CaijiDog();
  CaijiDog(const CaijiDog&) = delete;
  CaijiDog& operator=(const CaijiDog&) = delete;

  // The profile index whose browser the window drives.
  std::int32_t MyProperty() const { return my_property_; }
  void MyProperty(std::int32_t index) { my_property_ = index; }
  // MyProperty := `index`, then the window shown: the one call a caller needs.
  void Show(std::int32_t index);

  // First activation only: size, icon, centred in the work area, and the default script put
  // into the script box (posted, once the activation is over).
  void Window_Activated();
  // Run: the script box's text in the profile's page; nothing when its browser is not open.
  // The result box takes the answer when it comes; a run that fails changes nothing.
  void Button_Click_1();
  void Close_Click();

  static std::string DefaultScript();
  const std::string& ScriptText() const { return script_; }
  void ScriptText(std::string text) { script_ = std::move(text); }
  const std::string& ResultText() const { return result_; }
  // Runs when the window set the script or the result box.
  std::function<void()> texts_changed;
  // The view puts the script box's text into ScriptText; a run takes it first.
  std::function<void()> commit_edits;

 private:
  platform::Task<void> Run(std::shared_ptr<IEdgeControl> control, std::string script);

  Tool& tool_;
  platform::WindowHost& host_;
  std::int32_t my_property_ = 0;
  bool first_activation_ = true;
  std::string script_;
  std::string result_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb

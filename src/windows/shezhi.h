#pragma once
// The settings window "ZorvWeb.Shezhi": the global settings of the view model, the sound test,
// the image folder, the help page, the centring of task windows and start with the system.
// Closing it only hides it (and saves the data file) until the program ends.

#include <functional>
#include <string>

#include "model/dwiew_mode.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class Autostart;
class Shell;
class Sound;
class WindowHost;
}  // namespace platform

class Shezhi {
 public:
  static constexpr int kBaseWidth = 1008;
  static constexpr int kBaseHeight = 666;

  Shezhi(Tool& tool, platform::WindowHost& host, platform::Sound& sound, platform::Shell& shell,
         platform::Autostart& autostart);
  ~Shezhi();
  Shezhi(const Shezhi&) = delete;
  Shezhi& operator=(const Shezhi&) = delete;

  // Stores whether a close really closes, then closes: only the program's exit passes true.
  void CloseWindow(bool really);
  const DWiewModePtr& mdWiewMode() const;

  // First activation only: size for the display's scale, icon, centred in the work area, and
  // the two version texts (posted, so they appear once the activation is over).
  void Window_Activated();
  // The close request: true keeps the window (hidden, the data file saved).
  bool Window_Closed();
  // The view's bindings have started: a saved Kjqd writes the entry again with today's path.
  void BindingsStarted();

  void TestSound_Click();
  void OpenImageFolder_Click();
  void Kjqd_Checked() { SetAutoStart(true); }
  void Kjqd_Unchecked() { SetAutoStart(false); }
  void Center_Checked();
  void Center_Unchecked();
  void Help_Click();

  void SetAutoStart(bool on);
  // The help page of `site` ("https://host[/]"): "" unless the site is https.
  static std::string HelpUrl(const std::string& site);

  const std::string& VersionText() const { return version_; }
  const std::string& LatestVersionText() const { return latest_version_; }
  // Runs when the version texts are set.
  std::function<void()> versions_changed;

 private:
  std::string ImageFolder() const;

  Tool& tool_;
  platform::WindowHost& host_;
  platform::Sound& sound_;
  platform::Shell& shell_;
  platform::Autostart& autostart_;
  bool first_activation_ = true;
  std::string version_;
  std::string latest_version_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb

#include "windows/shezhi.h"

#include <cmath>

#include "platform/autostart.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/window_host.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

Shezhi::Shezhi(Tool& tool, platform::WindowHost& host, platform::Sound& sound, platform::Shell& shell,
               platform::Autostart& autostart)
    : tool_(tool),
      host_(host),
      sound_(sound),
      shell_(shell),
      autostart_(autostart),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

Shezhi::~Shezhi() {
  *alive_ = false;
}

const DWiewModePtr& Shezhi::mdWiewMode() const { return tool_.mdWiewMode; }

void Shezhi::CloseWindow(bool really) { binding_.Close(really); }

void Shezhi::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  const int dpi = static_cast<int>(std::lround(host_.Scale() * 96.0));
  const int width = kBaseWidth * dpi / 96;
  const int height = kBaseHeight * dpi / 96;
  PlaceCentred(host_, tool_.GetExeDir(), width, height);
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->Post([this, alive] {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    version_ = std::to_string(tool_.VersionCode);
    latest_version_ = std::to_string(tool_.LatestVersionCode);
    if (versions_changed) versions_changed();
  });
}

bool Shezhi::Window_Closed() {
  if (binding_.ReallyClosing()) return false;
  if (!tool_.SaveDataFile()) platform::LogWarning("settings", "the data file was not saved on hiding the settings");
  host_.Hide();
  return true;
}

void Shezhi::BindingsStarted() {
  if (tool_.mdWiewMode->Kjqd()) Kjqd_Checked();
}

std::string Shezhi::ImageFolder() const { return tool_.GetExeDir() + "/Assets/img"; }

void Shezhi::TestSound_Click() { sound_.Play(ImageFolder() + "/" + tool_.mdWiewMode->Sytss()); }

void Shezhi::OpenImageFolder_Click() { shell_.OpenFolder(ImageFolder()); }

void Shezhi::Center_Checked() { tool_.CenterWindows = true; }

void Shezhi::Center_Unchecked() { tool_.CenterWindows = false; }

void Shezhi::SetAutoStart(bool on) {
  // The program the session starts is this installation's own, wherever it lives now.
  if (!autostart_.Set(on, tool_.GetExeDir() + "/zorvweb")) {
    platform::LogWarning("settings", on ? "the autostart entry could not be written" : "the autostart entry could not be removed");
  }
}

std::string Shezhi::HelpUrl(const std::string& site) {
  constexpr std::string_view kHttps = "https://";
  if (site.size() <= kHttps.size() || site.compare(0, kHttps.size(), kHttps) != 0) return {};
  std::string base = site;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.size() <= kHttps.size()) return {};
  // A query or fragment would swallow the page's path; blanks and controls make no address.
  for (const char c : base) {
    if (c == '?' || c == '#' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return {};
  }
  return base + "/1help.html";
}

void Shezhi::Help_Click() {
  const std::string url = HelpUrl(tool_.settings.Get(kSettingProductSite));
  if (url.empty()) {
    platform::LogWarning("settings", "no https product site: no help page to open");
    return;
  }
  shell_.OpenUrl(url);
}

}  // namespace ZorvWeb

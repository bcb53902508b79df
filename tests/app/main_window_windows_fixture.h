#pragma once
// A main window on sim hosts with the window layer it always needs (settings and toast), for
// tests of the windows it keeps beside them.

#include <memory>

#include "app/main_window.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/shez_title.h"
#include "windows/shezhi.h"

namespace ZorvWeb::testing {

class MainWindowWindowsFixture : public ToolTest, public MainWindowWindows {
 protected:
  MainWindowWindowsFixture() = default;
  // The main window's own host on a display with this work area and scale.
  MainWindowWindowsFixture(platform::Rect work_area, double scale) : host(work_area, scale) {}

  Shezhi& CreateSettings() override {
    settings = std::make_unique<Shezhi>(mytool, settings_host, sound, shell, autostart);
    return *settings;
  }
  ShezTitle& CreateToast() override {
    toast = std::make_unique<ShezTitle>(mytool, toast_host);
    return *toast;
  }
  void ActivateSettings() override {}
  void CloseToast() override { toast_host.Close(); }

  platform::sim::SimWindowHost host, settings_host, toast_host;
  platform::sim::SimTrayIcon tray;
  platform::sim::SimProcesses processes;
  platform::sim::SimSound sound;
  platform::sim::SimShell shell;
  platform::sim::SimAutostart autostart;
  platform::sim::SimBrowserLauncher launcher{dispatcher};
  std::unique_ptr<Shezhi> settings;
  std::unique_ptr<ShezTitle> toast;
};

}  // namespace ZorvWeb::testing

#include "app/app.h"

#include "platform/log.h"
#include "tool/tool.h"

namespace ZorvWeb {

bool App::OnLaunched() {
  if (mytool.IsAlreadyRunning()) return false;
  // The main window's construction order: data, option lists, update check, default profiles.
  mytool.Init();
  mytool.InitOptionLists();
  mytool.upversion(0);
  mytool.EnsureProfiles();
  started_ = true;
  platform::LogInfo("app", "started from " + mytool.GetExeDir());
  return true;
}

void App::ShowMainWindow() { platform::LogInfo("app", "asked to show the main window"); }

void App::ExitApp() {
  if (exiting_) return;
  exiting_ = true;
  if (started_ && !mytool.SaveDataFile()) {
    platform::LogError("app", "could not save " + mytool.DataFile);
  }
  if (started_) mytool.StopAllProxyHelpers();
  if (quit_loop_) quit_loop_();
}

}  // namespace ZorvWeb

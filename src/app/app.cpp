#include "app/app.h"

#include "platform/log.h"
#include "tool/tool.h"

namespace ZorvWeb {

bool App::OnLaunched() {
  if (mytool.IsAlreadyRunning()) return false;
  // The main window's construction order: data, option lists, update check, default profiles.
  mytool.Init();
  // From here every change is saved soon, not only at exit.
  if (mytool.services.dispatcher) autosave_ = std::make_unique<DataAutosave>(*mytool.services.dispatcher, mytool);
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
  autosave_.reset();  // the exit save below writes whatever is still pending
  if (started_ && !mytool.SaveDataFile()) {
    platform::LogError("app", "could not save " + mytool.DataFile);
  }
  if (started_) mytool.StopAllProxyHelpers();
  if (quit_loop_) quit_loop_();
}

}  // namespace ZorvWeb

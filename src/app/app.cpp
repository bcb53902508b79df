#include "app/app.h"

#include "app/main_window.h"
#include "platform/log.h"
#include "tool/tool.h"

namespace ZorvWeb {

App::~App() = default;

bool App::OnLaunched() {
  if (mytool.IsAlreadyRunning()) return false;
  if (window_factory_) window_ = window_factory_();
  if (window_) {
    window_->Construct([this] { Load(); });
    window_->Activate();  // the queued first-show initialisation runs after this
  } else {
    Load();
  }
  started_ = true;
  platform::LogInfo("app", "started from " + mytool.GetExeDir());
  return true;
}

void App::Load() {
  // The main window's construction order: data, option lists, update check, default profiles.
  mytool.Init();
  // From here every change is saved soon, not only at exit.
  if (mytool.services.dispatcher) autosave_ = std::make_unique<DataAutosave>(*mytool.services.dispatcher, mytool);
  mytool.InitOptionLists();
  mytool.upversion(0);
  mytool.EnsureProfiles();
}

void App::ShowMainWindow() {
  if (window_) {
    window_->ShowOrHide(true);
  } else {
    platform::LogInfo("app", "asked to show the main window");
  }
}

void App::ExitApp() {
  if (exiting_) return;
  exiting_ = true;
  autosave_.reset();  // the exit save below writes whatever is still pending
  if (window_ && started_) {
    window_->ExitApp();  // each failed step has been logged
    return;
  }
  if (started_ && !mytool.SaveDataFile()) {
    platform::LogError("app", "could not save " + mytool.DataFile);
  }
  if (started_) mytool.StopAllProxyHelpers();
  if (quit_loop_) quit_loop_();
}

}  // namespace ZorvWeb

#pragma once
// MainWindow: the program's one main window, portable. It owns the state of the tabs and of
// the grid (which browser controls exist, which layout shows), the tray menu, parking, the
// main timer and the orderly exit; a view (GTK, or a test's recorder) draws it and reports
// the user's clicks back here. Dispatcher thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/observer_list.h"

#include "app/ai_switch.h"
#include "app/main_timer.h"
#include "app/main_window_parking.h"
#include "browser/edge_control.h"
#include "platform/event.h"

namespace ZorvWeb {

class CKwin;
class SCwin;
class AiWindow;
class AIWindowM;
class Shezhi;
class ShezTitle;
class ZDHWindow;
class Tool;

namespace platform {
class Clipboard;
class Processes;
class Sound;
class TrayIcon;
class WindowHost;
}  // namespace platform

// The long-lived secondary windows, made by the window layer that draws them.
class MainWindowWindows {
 public:
  virtual ~MainWindowWindows() = default;
  virtual Shezhi& CreateSettings() = 0;
  virtual ShezTitle& CreateToast() = 0;
  // Shows the settings window and gives it the focus.
  virtual void ActivateSettings() = 0;
  // Closes the toast for good (the settings close through Shezhi::CloseWindow).
  virtual void CloseToast() = 0;
  // The favourites window, made once; null where the window layer draws none.
  virtual SCwin* CreateFavorites() { return nullptr; }
  // The cookie window, made on first use and kept; null where the window layer draws none.
  virtual CKwin* CookieWindow(bool make) {
    (void)make;
    return nullptr;
  }
  // The profile manager: made once with the other windows, closed for good at the exit.
  virtual void CreateManager() {}
  virtual void CloseManager() {}
  // The script-set editor (kept in Tool::ZdhWindow) and the AI settings; none where the
  // window layer draws no such window.
  virtual std::shared_ptr<ZDHWindow> CreateScriptSets() { return nullptr; }
  virtual AiWindow* CreateAiSettings() { return nullptr; }
  // The AI window, made once; null where the window layer has none.
  virtual AIWindowM* CreateAiWindow() { return nullptr; }
  // Shows the AI window and gives it the focus.
  virtual void ActivateAiWindow() {}
};

struct MainWindowParts {
  Tool* tool = nullptr;
  platform::WindowHost* host = nullptr;
  platform::TrayIcon* tray = nullptr;
  platform::Processes* processes = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::Sound* sound = nullptr;
  MainWindowWindows* windows = nullptr;
  // A new browser control for one shown profile (its Index is set by the main window).
  std::function<EdgeControlPtr()> make_control;
  // Ends the loop the program runs on: the last step of the exit.
  std::function<void()> quit_loop;
  // The task windows of the controls; closed at exit before the browsers. May be null.
  TaskWindowFactory* task_windows = nullptr;
};

enum class MainLayout { Tabs, Grid };

class MainWindow {
 public:
  static constexpr int kInitialWidth = 1780;
  static constexpr int kInitialHeight = 800;
  static constexpr const char* kTitlePrefix = "Rovka浏览器-电商多媒体自动化工具-V";
  static constexpr const char* kTrayTip = "Rovka浏览器";
  static constexpr const char* kShowItem = "显示主界面";
  static constexpr const char* kQuitItem = "退出";

  explicit MainWindow(MainWindowParts parts);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Construction: size, icon, tray icon, then `load` (the data, option lists, update check
  // and default profiles), then InitWindow queued on the dispatcher.
  void Construct(const std::function<void()>& load);
  // Shows the window and gives it the focus (what the program's start does once it is made).
  void Activate();
  void InitWindow();
  void CreateWindows();
  void ShowOrHide(bool show);
  // The close request: true keeps the window (parked) unless the program exits.
  bool Window_Closed();
  // The orderly exit; every way of ending takes it, once.
  void ExitApp();

  // ---- the features ----
  void MultiScreen_Click();
  // The marker in a tab's header; `tag` is the profile's position in Items.
  void TabMarker_Tapped(std::int64_t tag);
  void MsgText_Tapped();
  AiSwitch::Outcome myButton4_Click();
  void Favorites_SelectionChanged(std::int32_t selected);
  void SettingsButton_Click();
  // Shows the favourites window.
  void FavoritesButton_Click();
  // The cookie window for the profile at `position` of Items (the profile manager's cookie
  // button).
  void ShowCookieWindow(std::int32_t position);
  // The menu item of the AI settings: shown with the file's values.
  void AiSettings_Click();
  void AiWindowButton_Click();

  // ---- what the view reads ----
  MainLayout Layout() const { return layout_; }
  bool Busy() const { return busy_; }
  bool Exiting() const { return parking_.Exiting(); }
  bool Parked() const { return parking_.Parked(); }
  bool AiRunning() const { return ai_.AiRunning(); }
  // The controls of the current layout, in the order of ItemsE.
  const std::vector<EdgeControlPtr>& Controls() const { return controls_; }
  std::size_t SelectedTab() const { return selected_tab_; }
  // The view reports the tab the user chose; the timer's rotation selects through here too.
  void SelectTab(std::size_t position);
  MainTimer* Timer() { return timer_.get(); }
  Shezhi* Settings() const { return settings_; }
  ShezTitle* Toast() const { return toast_; }
  AIWindowM* AiWindowM() const { return ai_window_; }
  // The names of the exit steps that failed, once ExitApp ran.
  const std::vector<std::string>& FailedExitSteps() const { return failed_exit_steps_; }

  // Raised after Controls() or Layout() changed: the view rebuilds its tabs or grid.
  platform::Event<>& ControlsChanged() { return controls_changed_; }
  // Raised when the selected tab changes from here (the rotation).
  platform::Event<>& SelectionChanged() { return selection_changed_; }
  // Raised with the new state of the AI light.
  platform::Event<bool>& AiLightChanged() { return ai_light_changed_; }

 private:
  // Makes a control for every shown profile, keeping those whose profile is still shown.
  void BindControls(const VectorPtr<EdgeControlModel>& items);
  void DropControls();
  MainTimerHooks TimerHooks();
  // Quits the loop once every closed browser has ended (or the bound has passed): a browser
  // still ending must not report to a loop that is gone.
  void QuitWhenBrowsersEnded(int polls_left);
  static constexpr int kEndPolls = 200;  // of kEndPoll each: ten seconds at most
  static constexpr std::chrono::milliseconds kEndPoll{50};

  MainWindowParts parts_;
  Tool& tool_;
  MainWindowParking parking_;
  AiSwitch ai_;
  std::unique_ptr<MainTimer> timer_;
  Shezhi* settings_ = nullptr;
  SCwin* favorites_window_ = nullptr;
  ShezTitle* toast_ = nullptr;
  AiWindow* ai_settings_ = nullptr;
  AIWindowM* ai_window_ = nullptr;
  MainLayout layout_ = MainLayout::Tabs;
  bool busy_ = false;
  bool initialised_ = false;
  bool exit_started_ = false;
  std::vector<EdgeControlPtr> controls_;
  std::vector<std::shared_ptr<platform::BrowserEnvironment>> ending_browsers_;
  std::vector<EdgeControlModelPtr> bound_profiles_;
  std::size_t selected_tab_ = 0;
  std::vector<std::string> failed_exit_steps_;
  ScopedConnection items_watch_;
  platform::Event<> controls_changed_;
  platform::Event<> selection_changed_;
  platform::Event<bool> ai_light_changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ZorvWeb

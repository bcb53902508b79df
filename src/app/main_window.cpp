#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/exit_sequence.h"
#include "app/favorites_clipboard.h"
#include "app/mark_read.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/processes.h"
#include "platform/sound.h"
#include "platform/tray_icon.h"
#include "platform/window_host.h"
#include "tool/tool.h"
#include "windows/ckwin.h"
#include "windows/scwin.h"
#include "windows/ai_window_m.h"
#include "windows/shez_title.h"
#include "windows/ai_window.h"
#include "windows/shezhi.h"
#include "windows/zdh_window.h"

namespace ZorvWeb {

// The tool, host, tray and processes are dereferenced here, so they must not be null; the other
// parts are tested before use. The references are taken from parts_, which must therefore stay
// declared before them.
MainWindow::MainWindow(MainWindowParts parts)
    : parts_(std::move(parts)),
      tool_(*parts_.tool),
      parking_(*parts_.host, *parts_.tray),
      ai_(*parts_.tool, *parts_.processes, [this](bool running) { ai_light_changed_.Raise(running); }) {}

MainWindow::~MainWindow() {
  *alive_ = false;
  items_watch_.Disconnect();
  if (timer_) timer_->Stop();
  DropControls();
}

void MainWindow::Construct(const std::function<void()>& load) {
  auto& host = *parts_.host;
  host.Resize(kInitialWidth, kInitialHeight);
  host.SetIcon(tool_.GetExeDir() + "/Assets/img/chrome.ico");
  host.OnCloseRequest([this] { return Window_Closed(); });
  parts_.tray->OnActivate([this] { ShowOrHide(true); });
  parts_.tray->Show(tool_.GetExeDir() + "/Assets/img/chrome.ico", kTrayTip,
                    {{kShowItem, [this] { ShowOrHide(true); }}, {kQuitItem, [this] { ExitApp(); }}});
  if (load) load();
  // If the exit starts or the window is destroyed before the queued call runs, the flag is false
  // or gone and InitWindow is skipped.
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->Post([this, alive] {
    if (auto a = alive.lock(); a && *a) InitWindow();
  });
}

void MainWindow::Activate() {
  if (!Exiting()) parts_.host->Activate();
}

void MainWindow::InitWindow() {
  if (initialised_ || Exiting()) return;
  initialised_ = true;
  auto& host = *parts_.host;
  const double scale = host.Scale() > 0 ? host.Scale() : 1.0;
  const platform::Rect work = host.WorkArea();
  // A display smaller than the window (a laptop) gets a window that fits, not one whose
  // buttons lie beyond the screen's edge.
  int width = static_cast<int>(kInitialWidth * scale);
  int height = static_cast<int>(kInitialHeight * scale);
  // A zero size in the work area sets no limit. At scale 1.5 the wanted size is 2670 by 1200; a
  // work area of 1920 by 1040 cuts it to exactly that, and centring then puts it at the area's own
  // corner.
  if (work.width > 0) width = std::min(width, work.width);
  if (work.height > 0) height = std::min(height, work.height);
  host.Resize(width, height);
  host.Move((work.width - width) / 2 + work.x, (work.height - height) / 2 + work.y);
  CreateWindows();
  timer_ = std::make_unique<MainTimer>(tool_, TimerHooks());
  timer_->StartTimer();
  host.SetTitle(kTitlePrefix + std::to_string(tool_.VersionCode));
  // The tab view follows the shown profiles from here on (the profile manager changes them).
  items_watch_ = tool_.mdWiewMode->OnPropertyChanged([this](const std::string& name) {
    if (name == "ItemsE" && !Exiting()) BindControls(tool_.mdWiewMode->ItemsE());
  });
  // Comes after the watch is connected, so that a change notice raised by this call reaches
  // BindControls.
  tool_.mdWiewMode->ItemsE(nullptr);
}

void MainWindow::CreateWindows() {
  if (!parts_.windows) return;
  if (!favorites_window_) favorites_window_ = parts_.windows->CreateFavorites();
  if (!settings_) settings_ = &parts_.windows->CreateSettings();
  parts_.windows->CreateManager();
  if (!ai_window_) ai_window_ = parts_.windows->CreateAiWindow();
  if (!toast_) {
    toast_ = &parts_.windows->CreateToast();
    toast_->Window_Activated();
    toast_->Hide();
  }
  if (!ai_settings_) ai_settings_ = parts_.windows->CreateAiSettings();
  if (!tool_.ZdhWindow) tool_.ZdhWindow = parts_.windows->CreateScriptSets();
}

void MainWindow::ShowOrHide(bool show) {
  if (Exiting()) return;
  parking_.ShowOrHide(show);
}

bool MainWindow::Window_Closed() { return parking_.Window_Closed(); }

void MainWindow::ExitApp() {
  if (exit_started_) return;
  exit_started_ = true;
  *alive_ = false;
  std::vector<ExitStep> steps = {
      // This installation's own service only: another copy's or another user's keeps running.
      {"end the AI service", [this] { parts_.processes->TerminateAllOf(ai_.ProgramPath()); }},
      {"stop the timer", [this] { if (timer_) timer_->Stop(); }},
      {"close the task windows", [this] { if (parts_.task_windows) parts_.task_windows->CloseAll(); }},
      {"close the browsers",
       [this] {
         items_watch_.Disconnect();
         for (const auto& control : controls_) {
           if (control && control->Environment()) ending_browsers_.push_back(control->Environment());
         }
         tool_.CloseAllBrowsers(true);
         DropControls();
         controls_changed_.Raise();
       }},
      {"close the favourites window", [this] { if (favorites_window_) favorites_window_->CloseWindow(true); }},
      {"close the cookie window",
       [this] {
         if (auto* cookies = parts_.windows ? parts_.windows->CookieWindow(false) : nullptr) cookies->CloseWindow(true);
       }},
      {"close the settings window", [this] { if (settings_) settings_->CloseWindow(true); }},
      {"close the profile manager", [this] { if (parts_.windows) parts_.windows->CloseManager(); }},
      {"close the script-set editor",
       [this] {
         if (tool_.ZdhWindow) std::exchange(tool_.ZdhWindow, nullptr)->CloseWindow(true);
       }},
      {"close the AI window",
       [this] {
         if (!ai_window_) return;
         if (ai_window_->Environment()) ending_browsers_.push_back(ai_window_->Environment());
         ai_window_->CloseWindow(true);
       }},
      {"close the toast", [this] { if (toast_ && parts_.windows) parts_.windows->CloseToast(); }},
      {"close the AI settings window", [this] { if (ai_settings_) ai_settings_->CloseWindow(true); }},
      {"remove the tray icon", [this] { parts_.tray->Remove(); }},
      {"mark the exit", [this] { parking_.SetExiting(); }},
      {"save the data file",
       [this] {
         if (!tool_.SaveDataFile()) throw std::runtime_error("could not save " + tool_.DataFile);
       }},
      {"close the main window", [this] { parts_.host->Close(); }},
      {"end the forwarders", [this] { tool_.StopAllProxyHelpers(); }},
      {"quit", [this] { QuitWhenBrowsersEnded(kEndPolls); }},
  };
  failed_exit_steps_ = RunExitSteps(steps);
}

void MainWindow::QuitWhenBrowsersEnded(int polls_left) {
  std::erase_if(ending_browsers_, [](const auto& env) { return !env->IsRunning(); });
  if (ending_browsers_.empty() || polls_left <= 0) {
    if (!ending_browsers_.empty()) platform::LogWarning("app", "quitting while a browser still ends");
    if (parts_.quit_loop) parts_.quit_loop();
    return;
  }
  // The alive flag is already false during the exit and cannot guard this call, so the window must
  // outlive the loop's run.
  tool_.services.dispatcher->PostAfter(kEndPoll, [this, polls_left] { QuitWhenBrowsersEnded(polls_left - 1); });
}

void MainWindow::MultiScreen_Click() {
  if (busy_ || Exiting()) return;
  busy_ = true;
  auto& vm = *tool_.mdWiewMode;
  const bool to_grid = !tool_.MultiScreen;
  vm.Dssx(!to_grid);  // the rotation runs over tabs only
  // With the old controls dropped, BindControls finds none to reuse and makes a new one for each
  // shown profile. The layout is set before that call because the view reads it when
  // ControlsChanged is raised.
  tool_.CloseAllBrowsers(false);
  DropControls();
  layout_ = to_grid ? MainLayout::Grid : MainLayout::Tabs;
  selected_tab_ = 0;
  BindControls(vm.ItemsE());
  vm.IStb(to_grid);
  vm.IsTel(to_grid);
  tool_.MultiScreen = to_grid;
  busy_ = false;
}

void MainWindow::TabMarker_Tapped(std::int64_t tag) { MarkProfileRead(*tool_.mdWiewMode, tag); }

void MainWindow::MsgText_Tapped() { MarkShownRead(*tool_.mdWiewMode); }

AiSwitch::Outcome MainWindow::myButton4_Click() { return ai_.myButton4_Click(); }

void MainWindow::Favorites_SelectionChanged(std::int32_t selected) {
  if (!parts_.clipboard) return;
  CopyFavorite(tool_.mdWiewMode->SCItems(), selected, *parts_.clipboard);
}

void MainWindow::FavoritesButton_Click() {
  if (favorites_window_ && !Exiting()) favorites_window_->Show();
}

void MainWindow::ShowCookieWindow(std::int32_t position) {
  if (Exiting() || !parts_.windows) return;
  if (auto* cookies = parts_.windows->CookieWindow(true)) cookies->ShowForProfile(position);
}

void MainWindow::SettingsButton_Click() {
  if (settings_ && parts_.windows) parts_.windows->ActivateSettings();
}

void MainWindow::AiSettings_Click() {
  if (ai_settings_ && !Exiting()) ai_settings_->Show();
}

void MainWindow::AiWindowButton_Click() {
  if (ai_window_ && parts_.windows && !Exiting()) parts_.windows->ActivateAiWindow();
}

void MainWindow::SelectTab(std::size_t position) {
  // A view that reports back the tab it was just told to show ends here, so the event cannot go
  // round in a loop.
  if (position >= controls_.size() || position == selected_tab_) return;
  selected_tab_ = position;
  platform::LogDebug("app", "tab " + std::to_string(position) + " shown");
  selection_changed_.Raise();
}

void MainWindow::BindControls(const VectorPtr<EdgeControlModel>& items) {
  std::vector<EdgeControlPtr> next;
  std::vector<EdgeControlModelPtr> profiles;
  if (items) {
    for (const auto& profile : *items) {
      EdgeControlPtr control;
      for (std::size_t i = 0; i < bound_profiles_.size(); ++i) {
        // Profiles are matched by identity, not by Index. With A, B and C bound and C, A and D now
        // shown, C and A move over, D gets a new control, and B stays behind to be closed. A moved
        // control leaves its slot null, so a profile listed twice cannot claim the same one again.
        if (bound_profiles_[i] == profile && controls_[i]) {
          control = std::move(controls_[i]);
          break;
        }
      }
      if (!control && parts_.make_control) {
        control = parts_.make_control();
        // Setting the index registers the control and opens its browser.
        if (control) control->Index(profile->Index());
      }
      // A profile without a control is left out of both lists, which keeps their positions equal.
      if (!control) continue;
      next.push_back(std::move(control));
      profiles.push_back(profile);
    }
  }
  DropControls();  // what is left belongs to profiles no longer shown
  controls_ = std::move(next);
  bound_profiles_ = std::move(profiles);
  if (selected_tab_ >= controls_.size()) selected_tab_ = 0;
  controls_changed_.Raise();
}

void MainWindow::DropControls() {
  for (auto& control : controls_) {
    // Slots emptied by BindControls are null and passed over, so a control that was kept is not
    // closed.
    if (control) control->CloseBrowser();
  }
  controls_.clear();
  bound_profiles_.clear();
}

MainTimerHooks MainWindow::TimerHooks() {
  MainTimerHooks hooks;
  hooks.select_tab = [this](std::size_t index) {
    if (layout_ == MainLayout::Tabs) SelectTab(index);
  };
  hooks.refresh_control = [this](std::size_t position) {
    // Only live controls are counted, while the timer's control count includes expired entries. If
    // the second of three has expired, position 1 refreshes the third and position 2 refreshes
    // nothing.
    std::size_t at = 0;
    for (const auto& [index, weak] : tool_.EdgeControls) {
      auto control = weak.lock();
      if (!control) continue;
      if (at++ == position) {
        control->Refresh();
        return;
      }
    }
  };
  hooks.show_toast = [this] {
    if (toast_) toast_->Show();
  };
  hooks.play_sound = [this](const std::string& path) {
    if (parts_.sound) parts_.sound->Play(path);
  };
  hooks.refresh_proxies = [this](std::function<void()> done) {
    tool_.FetchProxies([this, done = std::move(done)] {
      // The forwarders restart before `done` clears the timer's running mark, so no new timed
      // refresh overlaps the restart.
      tool_.RestartAllProxies();
      if (done) done();
    });
  };
  return hooks;
}

}  // namespace ZorvWeb

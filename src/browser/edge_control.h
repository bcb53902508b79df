#pragma once
// EdgeControl: the browser control of one shown profile. It owns that profile's browser
// environment, its page and its forwarder process; the tab view owns the control and
// Tool::EdgeControls refers to it weakly. It is portable: it draws nothing itself, and the
// window layer places its page (Browser()) and binds its state. Everything runs on the
// dispatcher thread. Make controls with Create: the registry and the start need a shared
// owner.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/favorites_page_guard.h"
#include "browser/task_window_factory.h"
#include "model/edge_control_model.h"
#include "model/observable.h"
#include "platform/browser_environment.h"
#include "platform/dispatcher.h"
#include "platform/event.h"
#include "platform/task.h"
#include "platform/web_view.h"
#include "tool/i_edge_control.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace browser {
struct StartPlan;
}

// What a control works through; chosen by main or by a test fixture.
struct EdgeControlServices {
  Tool* tool = nullptr;
  platform::BrowserLauncher* launcher = nullptr;
  // A display exists, so the browser's developer tools can be shown.
  bool has_display = false;
  // Makes the task windows of the starters; none: a start only logs that it cannot run.
  TaskWindowFactory* task_windows = nullptr;

  // Whether this process has an X11 or Wayland display to show windows on.
  static bool DisplayAvailable();
};

// The task windows a control starts; each gets a close callback of its own.
enum class ControlTask { Collect, CustomTask, AutoShipping, DailyTask };

// A calendar date in local time.
struct LocalDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  bool operator==(const LocalDate&) const = default;
};

class EdgeControl final : public IEdgeControl,
                          public Observable,
                          public std::enable_shared_from_this<EdgeControl> {
 public:
  using CloseCallback = std::function<void()>;
  static constexpr const char* kCollectIdle = "采集商品";
  static constexpr int kEnterKey = 13;

  static std::shared_ptr<EdgeControl> Create(EdgeControlServices services);
  explicit EdgeControl(EdgeControlServices services);  // use Create
  ~EdgeControl() override;

  // ---- IEdgeControl, in its order ----
  std::int32_t Index() const override { return index_; }
  void Index(std::int32_t value) override;
  void RestartBrowser() override;
  void InitWebView() override;
  void CloseBrowser() override;
  void ExportCookies() override;                       // cookies of a profile
  platform::Task<void> ExportCookiesAsync() override;  // cookies of a profile
  void DrCk() override;                                // cookies of a profile
  void Refresh() override;
  void ResetFingerprint() override;
  void ClearSiteData() override;
  void ClearStorage() override;
  void ShowFavorites() override;  // favourites
  void StartProxy() override;
  void Dscl() override;  // task starters
  void Polish() override;
  void qudogaochuizifh() override;  // task starters
  DWiewModePtr mdWiewMode() const override;
  VectorPtr<DlistHstring> PTItems() const override;
  platform::Task<std::string> RunScriptAsync(std::string script) override;

  // ---- the control's buttons and boxes ----
  void BackButton_Click();
  void ForwardButton_Click();
  // The address box: Enter opens the profile's Url (the box has written it there already).
  void UrlBox_KeyDown(int key);
  void MsgBadge_Tapped();
  void AiReplyToggle_Checked();
  void AiReplyToggle_Unchecked();
  void AiShipToggle_Checked();
  void AiShipToggle_Unchecked();
  void Button_Click_5();   // collect task
  void mycaijisp_Click();  // custom task

  // The callback a task window calls when it closes: it posts the task's closing work to the
  // dispatcher and returns at once; nothing happens once the control is gone.
  CloseCallback TaskCloseCallback(ControlTask task);
  // Task windows of this kind started by this control that have not closed yet.
  int RunningTasks(ControlTask task) const { return running_tasks_[static_cast<int>(task)]; }

  // ---- page events (attached by the start) ----
  void OnWebMessageReceived(const EdgeControlModelPtr& profile, const platform::WebMessageReceivedArgs& args);
  void OnWebResourceResponseReceived(platform::WebView& view, const platform::WebResourceResponseReceivedArgs& args);
  void OnNewWindowRequested(platform::WebView& view, platform::NewWindowRequestedArgs& args);
  // The favourites page's data ("qudoscj-" + data).
  void SaveFavorites(std::string message);
  // Which document is the favourites page: ShowFavorites marks it right before it shows the
  // page, and only that page's messages may hand over favourites data.
  browser::FavoritesPageGuard& FavoritesPage() { return favorites_page_; }

  // ---- state the window layer reads ----
  // The page; null while closed or starting.
  const std::shared_ptr<platform::WebView>& Browser() const { return browser_; }
  const std::shared_ptr<platform::BrowserEnvironment>& Environment() const { return environment_; }
  // Raised when Browser() changes (a page made, or dropped by a close).
  platform::Event<>& BrowserChanged() { return browser_changed_; }
  // The collect button's content; raises "CollectButtonContent".
  const std::string& CollectButtonContent() const { return collect_button_content_; }
  void CollectButtonContent(std::string value) {
    SetField(collect_button_content_, std::move(value), "CollectButtonContent");
  }
  // Set from the first step of a start until the close.
  bool OpenFlag() const { return open_; }
  // The profile at Index in Items, or null.
  EdgeControlModelPtr Profile() const;
  bool ForwarderRunning() const { return forwarder_running_; }
  const ProcessRecord& Forwarder() const { return forwarder_; }
  const std::optional<LocalDate>& LastDailyTaskDate() const { return last_daily_task_; }
  const std::string& LastPageMessage() const { return last_message_; }
  platform::Dispatcher::SteadyTime LastPageMessageTime() const { return last_message_time_; }
  // Why the last start failed; empty after a start that went through.
  const std::string& LastStartError() const { return last_start_error_; }

  // Awaits the site-data clear (what ResetFingerprint waits for before it restarts).
  platform::Task<void> ClearBrowsingDataAsync(std::uint32_t kinds);

 private:
  platform::Dispatcher& dispatcher() const;
  Tool& tool() const { return *services_.tool; }
  platform::Task<void> RunStart(std::uint64_t generation);
  // Ends a start that failed at `step`: nothing of it keeps running, one message names why.
  void FailStart(std::uint64_t generation, const std::string& cause);
  void StopForwarder();
  void WatchForwarder(std::uint64_t generation, int pid, int polls_left);
  // The earlier browser, while it is still on its way out; the next start waits for it.
  platform::Task<void> AwaitPendingClose();
  void SetBrowser(std::shared_ptr<platform::WebView> view);
  // The four starters' common steps.
  void StartTask(ControlTask task);

  EdgeControlServices services_;
  std::int32_t index_ = 0;
  bool open_ = false;
  // Counts closes; a start that sees it change while it waits has been overtaken.
  std::uint64_t generation_ = 0;
  std::shared_ptr<platform::BrowserEnvironment> environment_;
  std::shared_ptr<platform::WebView> browser_;
  bool forwarder_running_ = false;
  ProcessRecord forwarder_;
  std::optional<LocalDate> last_daily_task_;
  std::string last_message_;
  platform::Dispatcher::SteadyTime last_message_time_{};
  std::string collect_button_content_ = kCollectIdle;
  // Per ControlTask: windows started and not yet closed.
  int running_tasks_[4] = {0, 0, 0, 0};
  std::string last_start_error_;
  browser::FavoritesPageGuard favorites_page_;
  // Set once a browser on its way out has exited, or a start has ended.
  struct PendingClose {
    explicit PendingClose(platform::Dispatcher& d) : done(d) {}
    platform::Promise<bool> done;
  };
  std::shared_ptr<PendingClose> pending_close_;
  // The latest start until it has ended (an overtaken one after its browser has exited).
  std::shared_ptr<PendingClose> running_start_;
  platform::Event<> browser_changed_;
};

using EdgeControlPtr = std::shared_ptr<EdgeControl>;

}  // namespace ZorvWeb

#include "windows/task_window.h"

#include <utility>

#include "automation/task_address.h"
#include "automation/web_view_task_page.h"
#include "browser/page_event_handler.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/window_host.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace {

constexpr const char* kLog = "task";

// The task page as the interpreter drives it: it follows only web addresses and about:blank,
// so a script set (or a page that queued an item) cannot turn the logged-in profile's page
// to a local file or a browser-internal page.
class GuardedTaskPage final : public TaskPage {
 public:
  explicit GuardedTaskPage(std::weak_ptr<platform::WebView> view) : page_(std::move(view)) {}
  bool Navigate(const std::string& uri) override { return IsTaskPageAddress(uri) && page_.Navigate(uri); }
  platform::Task<std::optional<std::string>> RunScript(std::string script) override {
    return page_.RunScript(std::move(script));
  }

 private:
  WebViewTaskPage page_;
};

// A new-window request of the task page: never a second window; the page itself follows
// what it may follow.
void FollowInTaskPage(platform::WebView& view, platform::NewWindowRequestedArgs& args) {
  args.handled = true;
  if (IsTaskPageAddress(args.uri)) (void)view.Navigate(args.uri);
}

}  // namespace

std::shared_ptr<TaskWindow> TaskWindow::Create(Tool& tool, std::unique_ptr<TaskWindowView> view) {
  auto window = std::make_shared<TaskWindow>(tool, std::move(view));
  window->self_ = window;  // open from here until it has closed
  std::weak_ptr<TaskWindow> weak = window;
  window->view_->Host().OnCloseRequest([weak] {
    auto self = weak.lock();
    return self && self->Window_Closed();
  });
  window->core_.SetCloseHook([weak] {
    if (auto self = weak.lock()) self->FinishClose();
  });
  return window;
}

TaskWindow::TaskWindow(Tool& tool, std::unique_ptr<TaskWindowView> view)
    : tool_(tool), view_(std::move(view)), core_(*tool.services.dispatcher) {}

TaskWindow::~TaskWindow() {
  view_->Host().OnCloseRequest({});
  DropPage();
}

void TaskWindow::SetCloseCallback(std::function<void()> callback) { close_action_ = std::move(callback); }

void TaskWindow::Activate() { view_->Host().Activate(); }

void TaskWindow::Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url, std::string script,
                      EdgeControlModelPtr profile, std::string title, std::string key) {
  if (inited_) return;
  if (!profile) {
    Close();
    return;
  }
  inited_ = true;
  const std::string number = std::to_string(profile->IndexS());
  const std::string window_title = number + "-" + profile->Title() + "-" + title;

  // Both page flags on, whatever the profile's switches: the task's own page script may
  // need the chat and the shipping parts of the page helper.
  std::string page_script = Tool::ReplaceAll(tool_.Scripts[kPageHelperScript], "vrelk_INDEX", number);
  if (const JctextPtr set = tool_.FindJctext(profile->JSName())) page_script += set->JSall();
  page_script = Tool::ReplaceAll(page_script, "ISZTLTS", "true");
  page_script_ = Tool::ReplaceAll(page_script, "ISZTFHS", "true");

  core_.Running = true;
  core_.TaskKey = std::move(key);
  core_.ParseTaskScript(script);
  start_url_ = std::move(url);
  core_.ApplyStepBudget();

  platform::WindowHost& host = view_->Host();
  host.SetIcon(tool_.GetExeDir() + "/Assets/img/chrome.ico");
  host.SetTitle(window_title);
  script_text_ = std::move(script);
  const double scale = host.Scale() > 0 ? host.Scale() : 1.0;
  const int width = static_cast<int>(scale * kBaseWidth);
  const int height = static_cast<int>(scale * kBaseHeight);
  host.Resize(width, height);
  const platform::Rect work = host.WorkArea();
  if (tool_.CenterWindows) {
    host.Move(work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
  } else {
    // Out of sight: no taskbar button, only a corner of it inside the work area (measured
    // from the display's origin, as the work area's own offset is not added).
    host.SetTaskbarButton(false);
    host.Move(work.width - kParkedCorner, work.height - kParkedCorner);
    host.ShowWithoutFocus();
  }
  // The page starts once the starter's handler has returned.
  std::weak_ptr<TaskWindow> weak = weak_from_this();
  tool_.services.dispatcher->Post([weak, environment = std::move(environment)]() mutable {
    if (auto self = weak.lock()) self->InitWeb(std::move(environment)).Detach();
  });
}

platform::Task<void> TaskWindow::InitWeb(std::shared_ptr<platform::BrowserEnvironment> environment) {
  const std::shared_ptr<TaskWindow> self = shared_from_this();
  if (!environment || view_->Host().IsClosed()) {
    core_.CloseDelayed();
    co_return;
  }
  // A window of the browser's own: as a second tab of the profile's window it would push the
  // tab's page into the background (hidden, its timers slowed) and share its viewport size.
  auto made = co_await environment->CreateView(platform::ViewPlacement::OwnWindow);
  if (!made || view_->Host().IsClosed()) {
    if (!made) platform::LogWarning(kLog, "task page: " + made.ErrorText());
    if (made) made.Value()->Close();
    core_.CloseDelayed();
    co_return;
  }
  page_ = std::move(made).Value();
  std::weak_ptr<platform::WebView> weak_page = page_;
  page_->NewWindowRequested().Add([weak_page](platform::NewWindowRequestedArgs& args) {
    if (auto page = weak_page.lock()) FollowInTaskPage(*page, args);
  });
  // What the page starts itself (links, forms, location=, redirects) is held to the same
  // addresses as the script's own lines; the page stays where it is otherwise.
  page_->NavigationStarting().Add([](platform::NavigationStartingArgs& args) {
    if (!IsTaskPageAddress(args.uri)) {
      platform::LogWarning(kLog, "task page kept from leaving for: " + args.uri);
      args.cancel = true;
    }
  });
  // The browser does not hold every navigation for that question: one to a page made in the
  // page itself (blob:) is only seen once it is there. The page is taken back to where it was.
  page_->NavigationCompleted().Add([weak_page, last = std::make_shared<std::string>("about:blank")](
                                       const platform::NavigationCompletedArgs& args) {
    auto page = weak_page.lock();
    if (!page) return;
    const std::string now = page->Source();
    if (IsTaskPageAddress(now)) {
      *last = now;
      return;
    }
    // A failed load shows the browser's error page where it was asked to go: left as it is.
    if (!args.success || now.rfind("chrome-error://", 0) == 0) return;
    platform::LogWarning(kLog, "task page taken back from: " + now);
    page->Stop();
    (void)page->Navigate(*last);
  });
  page_->WebResourceResponseReceived().Add([weak_page](const platform::WebResourceResponseReceivedArgs& args) {
    if (auto page = weak_page.lock()) browser::HandUserIdToPage(*page, args);
  });
  // Parked out of sight, the page must still run at full rate, so that a script's waits
  // and the page's own timers mean what they say.
  const std::shared_ptr<platform::WebView> page = page_;
  auto focus = co_await page->CallDevToolsProtocolMethod("Emulation.setFocusEmulationEnabled", R"({"enabled":true})");
  if (!focus) platform::LogDebug(kLog, "focus emulation: " + focus.ErrorText());
  auto active = co_await page->CallDevToolsProtocolMethod("Page.setWebLifecycleState", R"({"state":"active"})");
  if (!active) platform::LogDebug(kLog, "lifecycle state: " + active.ErrorText());

  auto added = co_await page->AddScriptToExecuteOnDocumentCreated(page_script_);
  if (!added || page_ != page) {
    if (!added) platform::LogWarning(kLog, "task page script: " + added.ErrorText());
    core_.CloseDelayed();
    co_return;
  }
  view_->ShowPage(page_);
  if (!IsTaskPageAddress(start_url_)) {
    platform::LogWarning(kLog, "the tab's address is not followed by a task page: " + start_url_);
  } else if (auto navigated = page_->Navigate(start_url_); !navigated) {
    platform::LogWarning(kLog, "task page address: " + navigated.ErrorText());
  }
  GuardedTaskPage task_page(page_);
  co_await core_.RunTaskScript(task_page);
}

void TaskWindow::CloseDelayed() { core_.CloseDelayed(); }

void TaskWindow::DropPage() {
  if (!page_) return;
  const std::shared_ptr<platform::WebView> page = std::exchange(page_, nullptr);
  page->Stop();
  page->Close();
  view_->ShowPage(nullptr);
}

void TaskWindow::FinishClose() {
  DropPage();
  if (!close_action_done_) {
    close_action_done_ = true;
    if (close_action_) close_action_();
  }
  platform::WindowHost& host = view_->Host();
  if (!host.IsClosed()) host.Close();
  if (host.IsClosed()) ReleaseLater();
}

void TaskWindow::Close() {
  // Only for a start that went no further: a window that runs ends through its run.
  if (inited_) return;
  view_->Host().Close();
}

void TaskWindow::CloseNow() {
  core_.Running = false;
  if (!inited_) {
    Close();
    ReleaseLater();
    return;
  }
  // The run, still waiting on its page or timer, finds the page gone and ends; its own
  // delayed close then has nothing left to do.
  FinishClose();
}

void TaskWindow::CloseAllOf(const std::vector<std::weak_ptr<TaskWindow>>& windows) {
  for (const auto& weak : windows) {
    if (auto window = weak.lock()) window->CloseNow();
  }
}

bool TaskWindow::Window_Closed() {
  if (core_.Running) {
    // The run notices at its next check and ends; CloseDelayed closes the window after it.
    core_.Running = false;
    return true;
  }
  // A second request, or one during the 3-second delay: the window goes at once; the
  // pending close still calls the callback, once.
  DropPage();
  if (!inited_ || close_action_done_) ReleaseLater();
  return false;
}

void TaskWindow::ReleaseLater() {
  if (!self_) return;
  tool_.services.dispatcher->Post([keep = std::move(self_)] {});
}

}  // namespace ZorvWeb

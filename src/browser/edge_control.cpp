// The control's registration, close, restart, refresh, clears, scripts and buttons.

#include "browser/edge_control.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "browser/refresh_decision.h"
#include "browser/start_plan.h"
#include "platform/log.h"

namespace ZorvWeb {

namespace {
constexpr const char* kLog = "control";
// ClearStorage: file systems, IndexedDB, local storage, Web SQL, cache storage, the disk
// cache and service workers; the cookies stay.
constexpr std::uint32_t kStorageKinds = platform::kDataFileSystems | platform::kDataIndexedDb |
                                        platform::kDataLocalStorage | platform::kDataWebSql |
                                        platform::kDataCacheStorage | platform::kDataDiskCache |
                                        platform::kDataServiceWorkers;
static_assert(kStorageKinds == 33055);
}  // namespace

bool EdgeControlServices::DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::shared_ptr<EdgeControl> EdgeControl::Create(EdgeControlServices services) {
  return std::make_shared<EdgeControl>(std::move(services));
}

EdgeControl::EdgeControl(EdgeControlServices services) : services_(std::move(services)) {
  if (!services_.tool || !services_.tool->services.dispatcher) {
    throw std::invalid_argument("EdgeControl needs the program state and its dispatcher");
  }
  last_message_time_ = dispatcher().SteadyNow();
}

EdgeControl::~EdgeControl() = default;

platform::Dispatcher& EdgeControl::dispatcher() const { return *services_.tool->services.dispatcher; }

EdgeControlModelPtr EdgeControl::Profile() const {
  const auto& model = tool().mdWiewMode;
  if (!model || index_ < 0) return nullptr;
  const auto& items = model->Items();
  if (!items || static_cast<std::size_t>(index_) >= items->Size()) return nullptr;
  return items->GetAt(static_cast<std::size_t>(index_));
}

DWiewModePtr EdgeControl::mdWiewMode() const { return tool().mdWiewMode; }

VectorPtr<DlistHstring> EdgeControl::PTItems() const {
  const auto model = tool().mdWiewMode;
  return model ? model->PTItems() : nullptr;
}

void EdgeControl::Index(std::int32_t value) {
  index_ = value;
  if (tool().LiveControl(value)) return;
  tool().EdgeControls[value] = std::weak_ptr<IEdgeControl>(shared_from_this());
  InitWebView();
}

void EdgeControl::SetBrowser(std::shared_ptr<platform::WebView> view) {
  if (browser_ == view) return;
  browser_ = std::move(view);
  browser_changed_.Raise();
}

void EdgeControl::StopForwarder() {
  if (!forwarder_running_) return;
  forwarder_running_ = false;
  tool().StopProxyHelper(std::exchange(forwarder_, {}));
}

void EdgeControl::CloseBrowser() {
  ++generation_;
  if (open_) {
    if (browser_) {
      browser_->Stop();
      browser_->Close();
    }
    StopForwarder();
    SetBrowser(nullptr);
  }
  open_ = false;
  if (environment_) {
    // The browser ends beside the UI thread; a restart waits for it before it starts again.
    auto pending = std::make_shared<PendingClose>(dispatcher());
    pending_close_ = pending;
    [](std::shared_ptr<platform::BrowserEnvironment> env, std::shared_ptr<PendingClose> p) -> platform::Task<void> {
      co_await env->Close();
      p->done.Set(true);
    }(std::exchange(environment_, nullptr), pending)
                                                    .Detach();
  }
  if (auto profile = Profile()) profile->IsOpen(false);
}

platform::Task<void> EdgeControl::AwaitPendingClose() {
  auto pending = pending_close_;
  if (pending && !pending->done.IsSet()) co_await pending->done.GetFuture();
  if (pending_close_ == pending) pending_close_.reset();
}

void EdgeControl::RestartBrowser() {
  CloseBrowser();
  // No fixed pause: the start waits until the old browser process has exited.
  InitWebView();
}

void EdgeControl::Refresh() {
  const auto model = tool().mdWiewMode;
  const auto profile = Profile();
  if (!model || !profile) return;
  browser::RefreshState state;
  state.daily_switch = model->Dscl();
  state.profile_daily = state.daily_switch && profile->IsAicl();
  state.daily_hour = model->Dscls();
  state.daily_minute = model->Dsclf();
  state.last_daily_task = last_daily_task_;
  state.has_browser = browser_ != nullptr;
  state.since_last_message = dispatcher().SteadyNow() - last_message_time_;
  const auto now = browser::ToLocalClock(dispatcher().Now());
  switch (browser::DecideRefresh(state, now)) {
    case browser::RefreshAction::StartDailyTask:
      last_daily_task_ = now.date;
      Dscl();
      break;
    case browser::RefreshAction::Reload:
      browser_->Reload();
      break;
    case browser::RefreshAction::Nothing:
      break;
  }
}

platform::Task<void> EdgeControl::ClearBrowsingDataAsync(std::uint32_t kinds) {
  auto self = shared_from_this();
  auto env = environment_;
  if (!browser_ || !env) co_return;
  auto cleared = co_await env->ClearBrowsingData(kinds);
  if (!cleared) platform::LogWarning(kLog, "clearing browsing data: " + cleared.ErrorText());
}

void EdgeControl::ClearSiteData() { ClearBrowsingDataAsync(platform::kDataAllSite).Detach(); }

void EdgeControl::ClearStorage() { ClearBrowsingDataAsync(kStorageKinds).Detach(); }

void EdgeControl::ResetFingerprint() {
  const auto profile = Profile();
  if (!profile) return;
  const std::int32_t seed = Tool::RandomInt(100 * index_ + 100, 100 * index_ + 200);
  profile->Zsjzw(browser::Decimal(seed));
  // The clear finishes before the browser closes; a clear cut off by the close may never end.
  [](std::shared_ptr<EdgeControl> self) -> platform::Task<void> {
    const auto generation = self->generation_;
    co_await self->ClearBrowsingDataAsync(platform::kDataAllSite);
    // A close or restart from elsewhere in between has already done what this would.
    if (self->generation_ == generation) self->RestartBrowser();
  }(shared_from_this())
                                               .Detach();
}

platform::Task<std::string> EdgeControl::RunScriptAsync(std::string script) {
  auto self = shared_from_this();
  auto view = browser_;
  if (!view) co_return std::string();
  auto result = co_await view->ExecuteScript(std::move(script));
  if (!result) co_return std::string();
  co_return std::move(result).Value();
}

void EdgeControl::BackButton_Click() {
  if (browser_ && browser_->CanGoBack()) browser_->GoBack();
}

void EdgeControl::ForwardButton_Click() {
  if (browser_ && browser_->CanGoForward()) browser_->GoForward();
}

void EdgeControl::UrlBox_KeyDown(int key) {
  if (key != kEnterKey || !browser_) return;
  const auto profile = Profile();
  if (!profile) return;
  // An address that is not a URI is refused by the page and ignored here.
  if (auto navigated = browser_->Navigate(profile->Url()); !navigated) {
    platform::LogDebug(kLog, "address box: " + navigated.ErrorText());
  }
}

EdgeControl::CloseCallback EdgeControl::TaskCloseCallback(ControlTask task) {
  std::weak_ptr<EdgeControl> weak = weak_from_this();
  platform::Dispatcher* d = &dispatcher();
  return [weak, d, task] {
    d->Post([weak, task] {
      auto self = weak.lock();
      if (!self) return;
      int& running = self->running_tasks_[static_cast<int>(task)];
      if (running > 0) --running;
      // Two collect windows may run at once: the button is idle again only after the last.
      if (task == ControlTask::Collect && running == 0) self->CollectButtonContent(kCollectIdle);
    });
  };
}

}  // namespace ZorvWeb

#include "windows/ai_window_m.h"

#include <utility>

#include "platform/log.h"
#include "platform/window_host.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

AIWindowM::AIWindowM(Tool& tool, platform::WindowHost& host, platform::BrowserLauncher& launcher)
    : tool_(tool),
      host_(host),
      launcher_(launcher),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

AIWindowM::~AIWindowM() {
  *alive_ = false;
  binding_.Unbind();  // before the page goes
  if (page_) page_->Close();
  // Only a browser still running needs ending here; the exit has closed it already.
  if (environment_ && environment_->IsRunning()) environment_->Close().Detach();
}

std::string AIWindowM::DataFolder() const { return tool_.GetExeDir() + "/data/ai"; }

std::string AIWindowM::StartAddress() const {
  const std::string& url = tool_.settings.Get(kSettingAiWindowUrl);
  return url.empty() ? std::string("about:blank") : url;
}

void AIWindowM::CloseWindow(bool exiting) { binding_.Close(exiting); }

void AIWindowM::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
  StartPage().Detach();
}

bool AIWindowM::Window_Closed() {
  if (HideUnlessReallyClosing(host_, binding_.ReallyClosing())) return true;
  // The exit: the page stopped and closed first, then its browser, then the window.
  if (page_) {
    page_->Stop();
    page_->Close();
    page_ = nullptr;
    page_changed_.Raise();
  }
  if (environment_) environment_->Close().Detach();
  return false;
}

platform::Task<void> AIWindowM::StartPage() {
  std::weak_ptr<bool> alive = alive_;
  platform::EnvironmentOptions options;
  options.user_data_folder = DataFolder();
  auto made = co_await launcher_.CreateEnvironment(std::move(options));
  if (auto a = alive.lock(); !a || !*a) {
    if (made) made.Value()->Close().Detach();
    co_return;
  }
  if (!made || binding_.ReallyClosing()) {
    if (made) made.Value()->Close().Detach();
    page_error_ = made ? std::string("closed") : "浏览器启动失败: " + made.ErrorText();
    platform::LogWarning("ai-window", page_error_);
    page_changed_.Raise();
    co_return;
  }
  environment_ = std::move(made).Value();
  auto view = co_await environment_->CreateView(platform::ViewPlacement::TabSlot);
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (!view || binding_.ReallyClosing()) {
    page_error_ = view ? std::string("closed") : "页面创建失败: " + view.ErrorText();
    if (view) view.Value()->Close();
    platform::LogWarning("ai-window", page_error_);
    page_changed_.Raise();
    co_return;
  }
  page_ = std::move(view).Value();
  if (auto navigated = page_->Navigate(StartAddress()); !navigated) {
    page_error_ = "地址无法打开: " + StartAddress();
    platform::LogWarning("ai-window", page_error_ + " (" + navigated.ErrorText() + ")");
  }
  page_changed_.Raise();
}

}  // namespace ZorvWeb

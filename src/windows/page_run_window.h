#pragma once
// A window with one page of a profile's browser that a portable core works by itself (the
// customer finder, the shipping window): it parks the window so that only a 5-pixel corner
// stays on the work area, makes the page in the caller's environment, hands the core the page,
// follows pop-ups in the same page, asks the core before a close, and stops and closes the page
// and the window when the core's delayed close comes. Dispatcher thread only. It keeps itself
// alive while open, until its core has closed it.

#include <memory>
#include <string>
#include <utility>

#include "automation/web_view_task_page.h"
#include "platform/browser_environment.h"
#include "platform/confirm_box.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/task.h"
#include "platform/web_view.h"
#include "platform/window_host.h"

namespace ZorvWeb {

// What draws such a window.
class PageWindowView {
 public:
  virtual ~PageWindowView() = default;
  virtual platform::WindowHost& Host() = 0;
  // The page is made: show it. Null: the page is gone.
  virtual void ShowPage(std::shared_ptr<platform::WebView> page) = 0;
  // The close question owned by this window; null: the program's own.
  virtual platform::ConfirmBox* OwnConfirmBox() { return nullptr; }
};

struct AutomationWindowServices {
  // The close question of `view`'s own, else the program's.
  platform::ConfirmBox& ConfirmFor(PageWindowView& view) const {
    platform::ConfirmBox* own = view.OwnConfirmBox();
    return own ? *own : confirm;
  }

  platform::Dispatcher& dispatcher;
  platform::ConfirmBox& confirm;
  platform::MessageBox& messages;
  std::string app_dir;  // the application folder, without a trailing separator
};

template <class Core>
class PageRunWindow : public std::enable_shared_from_this<PageRunWindow<Core>> {
 public:
  static constexpr int kParkedCorner = 5;

  PageRunWindow(AutomationWindowServices services, std::unique_ptr<PageWindowView> view, std::shared_ptr<Core> core)
      : services_(std::move(services)), view_(std::move(view)), core_(std::move(core)) {}
  virtual ~PageRunWindow() {
    view_->Host().OnCloseRequest({});
    DropPage();
  }
  PageRunWindow(const PageRunWindow&) = delete;
  PageRunWindow& operator=(const PageRunWindow&) = delete;

  void SetCloseCallback(std::function<void()> callback) { core_->SetCloseCallback(std::move(callback)); }
  void Activate() { view_->Host().Activate(); }
  void CloseDelayed() { core_->CloseDelayed(); }

  Core& core() { return *core_; }
  PageWindowView& View() { return *view_; }
  const std::shared_ptr<platform::WebView>& Page() const { return page_; }

 protected:
  // Icon and placement, the close request and the core's window actions; then the page is
  // made on a later turn and `url` loaded in it by the core.
  void Begin(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url) {
    if (begun_) return;
    begun_ = true;
    self_ = this->shared_from_this();
    platform::WindowHost& host = view_->Host();
    host.SetIcon(services_.app_dir + "/Assets/img/chrome.ico");
    const platform::Rect work = host.WorkArea();
    host.Move(work.width - kParkedCorner, work.height - kParkedCorner);
    std::weak_ptr<PageRunWindow> weak = this->weak_from_this();
    host.OnCloseRequest([weak] {
      const auto self = weak.lock();
      return self && self->core_->Window_Closed();
    });
    core_->SetWindowActions([weak] { if (const auto self = weak.lock()) self->DropPage(); },
                            [weak] { if (const auto self = weak.lock()) self->FinishClose(); });
    services_.dispatcher.Post([weak, environment = std::move(environment), url = std::move(url)]() mutable {
      if (const auto self = weak.lock()) self->InitUI(std::move(environment), std::move(url)).Detach();
    });
  }

  // Reads what the core needs before its page starts (the finder's configuration).
  virtual void BeforeStart() {}

  AutomationWindowServices services_;

 private:
  platform::Task<void> InitUI(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url) {
    const auto self = this->shared_from_this();
    BeforeStart();
    if (!core_->Running) co_return;
    if (!environment) {
      core_->CloseDelayed();
      co_return;
    }
    auto made = co_await environment->CreateView(platform::ViewPlacement::OwnWindow);
    if (!made || !core_->Running) {
      if (!made) {
        services_.messages.Show("页面没有打开：" + made.ErrorText(), "提示", platform::kMbIconWarning);
      } else {
        made.Value()->Close();
      }
      core_->CloseDelayed();
      co_return;
    }
    page_ = std::move(made).Value();
    std::weak_ptr<PageRunWindow> weak = this->weak_from_this();
    page_->NewWindowRequested().Add([weak](platform::NewWindowRequestedArgs& args) {
      args.handled = true;
      if (const auto self = weak.lock()) self->core_->OnNewWindowRequested(args.uri);
    });
    view_->ShowPage(page_);
    core_->Start(std::make_shared<WebViewTaskPage>(page_), std::move(url));
  }

  void DropPage() {
    if (!page_) return;
    const std::shared_ptr<platform::WebView> page = std::exchange(page_, nullptr);
    page->Stop();
    page->Close();
    view_->ShowPage(nullptr);
  }

  void FinishClose() {
    DropPage();
    platform::WindowHost& host = view_->Host();
    if (!host.IsClosed()) host.Close();
    // Let go once the core's close has returned.
    services_.dispatcher.Post([keep = std::move(self_)] {});
  }

  std::unique_ptr<PageWindowView> view_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<platform::WebView> page_;
  std::shared_ptr<PageRunWindow> self_;
  bool begun_ = false;
};

}  // namespace ZorvWeb

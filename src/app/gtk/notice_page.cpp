#include "app/gtk/notice_page.h"

#include "platform/browser_environment.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "platform/log.h"
#include "platform/web_view.h"
#include "windows/window_e.h"

namespace ZorvWeb::gtkapp {

NoticePage::NoticePage(platform::Dispatcher& dispatcher, platform::BrowserLauncher& launcher)
    : dispatcher_(dispatcher), launcher_(launcher) {}

NoticePage::~NoticePage() {
  *self_ = nullptr;
  Close();
}

void NoticePage::Start(const std::string& folder, Gtk::Box& slot, WindowE& manager) {
  if (started_) return;
  started_ = true;
  slot_ = &slot;
  manager_ = &manager;
  Run(self_, folder).Detach();
}

platform::Task<void> NoticePage::Run(std::shared_ptr<NoticePage*> self, std::string folder) {
  platform::EnvironmentOptions options;
  options.user_data_folder = std::move(folder);
  options.in_private = true;
  NoticePage* page = *self;
  auto made = co_await page->launcher_.CreateEnvironment(std::move(options));
  page = *self;
  if (!made) {
    platform::LogWarning("manager", "the notice page's browser did not start: " + made.ErrorText());
    co_return;
  }
  if (!page) {
    co_await made.Value()->Close();
    co_return;
  }
  page->environment_ = made.Value();
  auto view = co_await page->environment_->CreateView(platform::ViewPlacement::TabSlot);
  page = *self;
  if (!page || !page->environment_) co_return;
  if (!view) {
    platform::LogWarning("manager", "the notice page did not open: " + view.ErrorText());
    co_return;
  }
  if (view.Value()->Surface()) {
    page->widget_ = new platform::gtk::GtkWebViewWidget(page->dispatcher_, view.Value());
    page->widget_->set_expand(true);
    page->slot_->append(*page->widget_);
  }
  page->manager_->SetNoticeView(view.Value());
}

void NoticePage::Close() {
  if (widget_ && slot_) {
    slot_->remove(*widget_);
    delete widget_;
  }
  widget_ = nullptr;
  if (auto environment = std::move(environment_)) environment->Close().Detach();
}

}  // namespace ZorvWeb::gtkapp

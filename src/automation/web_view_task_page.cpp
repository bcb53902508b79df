#include "automation/web_view_task_page.h"

#include <utility>

namespace ZorvWeb {

WebViewTaskPage::WebViewTaskPage(std::weak_ptr<platform::WebView> view) : view_(std::move(view)) {
  if (const std::shared_ptr<platform::WebView> live = view_.lock()) {
    navigation_token_ = live->NavigationCompleted().Add(
        [this](const platform::NavigationCompletedArgs& args) { ReportNavigation(args.success); });
  }
}

WebViewTaskPage::~WebViewTaskPage() {
  if (const std::shared_ptr<platform::WebView> live = view_.lock()) {
    live->NavigationCompleted().Remove(navigation_token_);
  }
}

std::shared_ptr<platform::WebView> WebViewTaskPage::LiveView() const {
  std::shared_ptr<platform::WebView> view = view_.lock();
  if (view && view->IsClosed()) return nullptr;
  return view;
}

bool WebViewTaskPage::Navigate(const std::string& uri) {
  const std::shared_ptr<platform::WebView> view = LiveView();
  return view && view->Navigate(uri).Ok();
}

platform::Task<std::optional<std::string>> WebViewTaskPage::RunScript(std::string script) {
  // A run that stops while this call waits may let this page object go before the answer
  // comes: after the wait only what the frame holds is used.
  const std::weak_ptr<platform::WebView> weak = view_;
  platform::Task<platform::Result<std::string>> call;
  {
    // Hold the view only to start the call; the backend keeps what the call itself needs,
    // and a wait must not keep a view alive that its owner has closed and dropped.
    const std::shared_ptr<platform::WebView> view = LiveView();
    if (!view) co_return std::nullopt;
    call = view->ExecuteScript(std::move(script));
  }
  platform::Result<std::string> result = co_await call;
  // An answer that arrives after the view closed belongs to a page that is no more.
  const std::shared_ptr<platform::WebView> view = weak.lock();
  if (!result || !view || view->IsClosed()) co_return std::nullopt;
  co_return std::move(result).Value();
}

}  // namespace ZorvWeb

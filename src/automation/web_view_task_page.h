#pragma once
// The task page over a real web view. It holds the view weakly: the task window owns the
// view, and a view that has closed (or whose owner let it go) makes every call fail.

#include <memory>
#include <optional>
#include <string>

#include "automation/task_page.h"
#include "platform/task.h"
#include "platform/web_view.h"

namespace ZorvWeb {

class WebViewTaskPage final : public TaskPage {
 public:
  // Follows the view's completed navigations while both live.
  explicit WebViewTaskPage(std::weak_ptr<platform::WebView> view);
  ~WebViewTaskPage() override;
  WebViewTaskPage(const WebViewTaskPage&) = delete;
  WebViewTaskPage& operator=(const WebViewTaskPage&) = delete;

  // UI thread. WebView::Navigate; false when the view refuses the address, is closed or gone.
  bool Navigate(const std::string& uri) override;
  // UI thread; completes on the UI thread. The JSON text ExecuteScript gives ("null" for
  // undefined or a script that threw); nullopt when the call failed or the view is closed or
  // gone, also when it closed while the script ran. The call may outlive this object.
  platform::Task<std::optional<std::string>> RunScript(std::string script) override;

 private:
  std::shared_ptr<platform::WebView> LiveView() const;

  std::weak_ptr<platform::WebView> view_;
  platform::EventToken navigation_token_ = 0;
};

}  // namespace ZorvWeb

#include "windows/customer_finder_window.h"

#include <utility>

#include "automation/service_lookup.h"
#include "tool/tool.h"

namespace ZorvWeb {

std::shared_ptr<CustomerFinderWindow> CustomerFinderWindow::Create(AutomationWindowServices services,
                                                                   std::unique_ptr<PageWindowView> view,
                                                                   std::shared_ptr<ServiceLookup> lookup) {
  std::shared_ptr<OpenWindow> core =
      OpenWindow::Create({services.dispatcher, std::move(lookup), services.ConfirmFor(*view), services.messages});
  return std::make_shared<CustomerFinderWindow>(std::move(services), std::move(view), std::move(core));
}

CustomerFinderWindow::CustomerFinderWindow(AutomationWindowServices services, std::unique_ptr<PageWindowView> view,
                                           std::shared_ptr<OpenWindow> core)
    : PageRunWindow(std::move(services), std::move(view), std::move(core)) {}

void CustomerFinderWindow::Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url) {
  Begin(std::move(environment), std::move(url));
}

void CustomerFinderWindow::BeforeStart() {
  const std::string path = services_.app_dir + "/ZorvAIMsg/config.json";
  if (!core().ReadConfig(Tool::ReadFileText(path))) {
    services_.messages.Show("AI 配置读不出问候语或商品标题：" + path, OpenWindow::kMessageCaption,
                            platform::kMbIconWarning);
  }
}

std::shared_ptr<CustomerFinderWindow> OpenCustomerFinder(AutomationWindowServices services,
                                                         std::unique_ptr<PageWindowView> view,
                                                         std::shared_ptr<platform::BrowserEnvironment> environment,
                                                         std::string url, CloseCallback on_closed) {
  auto lookup = std::make_shared<HttpServiceLookup>(services.dispatcher);
  auto window = CustomerFinderWindow::Create(std::move(services), std::move(view), std::move(lookup));
  if (on_closed) window->SetCloseCallback(std::move(on_closed));
  window->Activate();
  window->Init(std::move(environment), std::move(url));
  return window;
}

}  // namespace ZorvWeb

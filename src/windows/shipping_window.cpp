#include "windows/shipping_window.h"

#include <utility>

namespace ZorvWeb {

std::shared_ptr<ShippingWindow> ShippingWindow::Create(AutomationWindowServices services,
                                                       std::unique_ptr<PageWindowView> view) {
  std::shared_ptr<OpenWindowFH> core = OpenWindowFH::Create({services.dispatcher, services.ConfirmFor(*view), services.messages});
  return std::make_shared<ShippingWindow>(std::move(services), std::move(view), std::move(core));
}

ShippingWindow::ShippingWindow(AutomationWindowServices services, std::unique_ptr<PageWindowView> view,
                               std::shared_ptr<OpenWindowFH> core)
    : PageRunWindow(std::move(services), std::move(view), std::move(core)) {}

void ShippingWindow::Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url,
                          std::int32_t mode) {
  const std::string title = OpenWindowFH::TitleFor(mode);
  if (!title.empty()) View().Host().SetTitle(title);
  core().SetMode(mode);
  Begin(std::move(environment), std::move(url));
}

std::shared_ptr<ShippingWindow> OpenShippingWindow(AutomationWindowServices services,
                                                   std::unique_ptr<PageWindowView> view,
                                                   std::shared_ptr<platform::BrowserEnvironment> environment,
                                                   std::string url, std::int32_t mode, CloseCallbackFH on_closed) {
  auto window = ShippingWindow::Create(std::move(services), std::move(view));
  if (on_closed) window->SetCloseCallback(std::move(on_closed));
  window->Activate();
  window->Init(std::move(environment), std::move(url), mode);
  return window;
}

}  // namespace ZorvWeb

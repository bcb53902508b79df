#pragma once
// The shipping and polishing window: OpenWindowFH's step list over a page of a profile's
// browser. No feature opens it; a caller gives it a profile's browser environment, the start
// address and the mode (0 shipping, 1 polishing).

#include <cstdint>
#include <memory>
#include <string>

#include "automation/open_window_fh.h"
#include "windows/page_run_window.h"

namespace ZorvWeb {

class ShippingWindow final : public PageRunWindow<OpenWindowFH> {
 public:
  static std::shared_ptr<ShippingWindow> Create(AutomationWindowServices services, std::unique_ptr<PageWindowView> view);
  // Parks and titles the window, builds the steps of `mode` and starts the run on a later
  // turn. Called once; does not show it.
  void Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url, std::int32_t mode);

  ShippingWindow(AutomationWindowServices services, std::unique_ptr<PageWindowView> view,
                 std::shared_ptr<OpenWindowFH> core);  // use Create
};

// Creates, shows and starts a shipping window.
std::shared_ptr<ShippingWindow> OpenShippingWindow(AutomationWindowServices services,
                                                   std::unique_ptr<PageWindowView> view,
                                                   std::shared_ptr<platform::BrowserEnvironment> environment,
                                                   std::string url, std::int32_t mode,
                                                   CloseCallbackFH on_closed = {});

}  // namespace ZorvWeb

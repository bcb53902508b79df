#pragma once
// The customer finder window: a profile's search results worked through by OpenWindow in a
// page of the profile's browser. No feature opens it; a caller gives it a profile's browser
// environment and the address of a marketplace search page.

#include <memory>
#include <string>

#include "automation/open_window.h"
#include "windows/page_run_window.h"

namespace ZorvWeb {

class CustomerFinderWindow final : public PageRunWindow<OpenWindow> {
 public:
  // `lookup` asks the AI service; the window keeps it while a lookup may be under way.
  static std::shared_ptr<CustomerFinderWindow> Create(AutomationWindowServices services,
                                                      std::unique_ptr<PageWindowView> view,
                                                      std::shared_ptr<ServiceLookup> lookup);
  // Parks the window and starts the run on a later turn. Called once; does not show it.
  void Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url);

  CustomerFinderWindow(AutomationWindowServices services, std::unique_ptr<PageWindowView> view,
                       std::shared_ptr<OpenWindow> core);  // use Create

 private:
  // The two texts from ZorvAIMsg/config.json; a file that gives none is said, and the run goes
  // on with what it has.
  void BeforeStart() override;
};

// Creates, shows and starts a customer finder window.
std::shared_ptr<CustomerFinderWindow> OpenCustomerFinder(AutomationWindowServices services,
                                                         std::unique_ptr<PageWindowView> view,
                                                         std::shared_ptr<platform::BrowserEnvironment> environment,
                                                         std::string url, CloseCallback on_closed = {});

}  // namespace ZorvWeb

#pragma once
// What an automation window under test runs in: virtual time, a simulated page and the boxes
// the window may show. A test's run adds its window, and runs what is pending to its end
// before the window goes.

#include <memory>

#include "automation/sim_task_page.h"
#include "platform/sim/sim_confirm_box.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"

namespace ZorvWeb::testing {

struct SimWindowRun {
  platform::sim::SimDispatcher d;
  std::shared_ptr<SimTaskPage> page = std::make_shared<SimTaskPage>(d, "about:blank");
  platform::sim::SimConfirmBox confirm;
  platform::sim::SimMessageBox messages;
};

}  // namespace ZorvWeb::testing

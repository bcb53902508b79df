#pragma once
// The shipping and polishing window's portable core: a fixed list of page steps worked by
// themselves over an abstract page, timed only by their delays. Mode 0 ships the orders that
// await shipment one after another; mode 1 (polishing) has no step. Dispatcher thread only.
// Make it with Create: the runner and the delayed close keep it alive until they end.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "automation/auto_run_core.h"
#include "automation/task_page.h"
#include "platform/confirm_box.h"
#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "platform/task.h"

namespace ZorvWeb {

using CloseCallbackFH = std::function<void()>;

struct ShipStep {
  std::int32_t Position = 0;
  std::int32_t Position2 = 0;
  std::string Script;
  std::int32_t DelayMs = 0;      // wait after the script; none when <= 0
  std::int32_t JumpTo = -1;      // n >= 0: a jump step to position n
  std::int32_t ResultMode = -1;  // 0: the result must be exactly true, else the run ends
};

struct ShippingServices {
  platform::Dispatcher& dispatcher;
  platform::ConfirmBox& confirm;
  platform::MessageBox& messages;  // says why a run stopped before its list was done
};

class OpenWindowFH final : public AutoRunCore {
 public:
  static constexpr const char* kShippingTitle = "自动化脚本，正在发货！别动！";
  static constexpr const char* kPolishingTitle = "自动化脚本，正在擦亮！别动！";
  static constexpr const char* kMessageCaption = "自动发货";
  // Passes of the shipping loop without fewer orders awaiting shipment before the run gives up.
  static constexpr int kStalePasses = 3;

  static std::shared_ptr<OpenWindowFH> Create(ShippingServices services);
  explicit OpenWindowFH(ShippingServices services);  // use Create
  OpenWindowFH(const OpenWindowFH&) = delete;
  OpenWindowFH& operator=(const OpenWindowFH&) = delete;

  std::string StartUrl;
  std::deque<ShipStep> Steps;

  // The window title of a mode: "" for a mode other than 0 and 1.
  static std::string TitleFor(std::int32_t mode);
  // The seven shipping steps.
  static std::deque<ShipStep> ShippingSteps();

  // Builds the step list for `mode`. Called once, before Start.
  void SetMode(std::int32_t mode);
  // Loads `url` in `page` (http(s) only) and runs the steps after a 5-second start wait.
  void Start(std::shared_ptr<TaskPage> page, std::string url);
  void OnNewWindowRequested(const std::string& uri);

 private:
  platform::Task<void> StartSteps();
  platform::Task<void> RunSteps();
  // The count of orders that still offer shipping; nullopt when the page does not say.
  platform::Task<std::optional<long long>> PendingOrders();
  void DropPage() override { page_.reset(); }

  std::shared_ptr<TaskPage> page_;
};

}  // namespace ZorvWeb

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

class OpenWindowFH : public std::enable_shared_from_this<OpenWindowFH> {
 public:
  static constexpr const char* kShippingTitle = "自动化脚本，正在发货！别动！";
  static constexpr const char* kPolishingTitle = "自动化脚本，正在擦亮！别动！";
  static constexpr const char* kCloseText = "确定关闭？";
  static constexpr const char* kCloseCaption = "提示-确定后5秒自动关闭！";
  static constexpr const char* kMessageCaption = "自动发货";
  // Passes of the shipping loop without fewer orders awaiting shipment before the run gives up.
  static constexpr int kStalePasses = 3;

  static std::shared_ptr<OpenWindowFH> Create(ShippingServices services);
  explicit OpenWindowFH(ShippingServices services);  // use Create
  OpenWindowFH(const OpenWindowFH&) = delete;
  OpenWindowFH& operator=(const OpenWindowFH&) = delete;

  std::string StartUrl;
  bool Running = true;  // cleared only by CloseDelayed
  std::deque<ShipStep> Steps;
  int TimeDivisor = 1;  // every wait is divided by this (tests over real pages)

  // The window title of a mode: "" for a mode other than 0 and 1.
  static std::string TitleFor(std::int32_t mode);
  // The seven shipping steps.
  static std::deque<ShipStep> ShippingSteps();

  // Builds the step list for `mode`. Called once, before Start.
  void SetMode(std::int32_t mode);
  // Loads `url` in `page` (http(s) only) and runs the steps after a 5-second start wait.
  void Start(std::shared_ptr<TaskPage> page, std::string url);
  void OnNewWindowRequested(const std::string& uri);

  void SetCloseCallback(CloseCallbackFH callback);
  void SetWindowActions(std::function<void()> close_page, std::function<void()> close_window);
  // Ends the run at once and closes the window 3 seconds later; a second call only ends it.
  void CloseDelayed();
  // The close request: true keeps the window (asks first while running).
  bool Window_Closed();

  const std::string& StopReason() const { return stop_reason_; }
  bool Closed() const { return closed_; }

 private:
  platform::Task<void> StartSteps();
  platform::Task<void> RunSteps();
  platform::Task<void> CloseLater();
  // The count of orders that still offer shipping; nullopt when the page does not say.
  platform::Task<std::optional<long long>> PendingOrders();
  void Stall(std::string reason);

  ShippingServices services_;
  std::shared_ptr<TaskPage> page_;
  CloseCallbackFH close_action_;
  std::function<void()> close_page_;
  std::function<void()> close_window_;
  bool closing_ = false;
  bool closed_ = false;
  bool asking_ = false;
  std::string stop_reason_;
};

}  // namespace ZorvWeb

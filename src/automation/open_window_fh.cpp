#include "automation/open_window_fh.h"

#include <boost/json.hpp>
#include <utility>

#include "automation/task_address.h"
#include "automation/window_scripts.h"

namespace ZorvWeb {
using namespace std::chrono_literals;

std::shared_ptr<OpenWindowFH> OpenWindowFH::Create(ShippingServices services) {
  return std::make_shared<OpenWindowFH>(services);
}

OpenWindowFH::OpenWindowFH(ShippingServices services)
    : AutoRunCore(services.dispatcher, services.confirm, services.messages, kMessageCaption, 3000ms) {}

std::string OpenWindowFH::TitleFor(std::int32_t mode) {
  if (mode == 0) return kShippingTitle;
  if (mode == 1) return kPolishingTitle;
  return {};
}

std::deque<ShipStep> OpenWindowFH::ShippingSteps() {
  struct Row {
    const char* action;
    std::int32_t delay_ms;
    std::int32_t jump;
    std::int32_t result_mode;
  };
  static constexpr Row kRows[] = {
      {"trade", 2000, -1, -1},   {"orders", 3000, -1, -1}, {"awaiting", 2000, -1, -1},
      {"can_ship", 0, -1, 0},    {"ship", 2000, -1, -1},   {"confirm", 2000, -1, -1},
      {nullptr, 2000, 2, -1},  // back to "awaiting" for the next order
  };
  std::deque<ShipStep> steps;
  std::int32_t position = 0;
  for (const Row& row : kRows) {
    const std::string script = row.action ? window_scripts::ShipActionScript(row.action) : "到1";
    steps.push_back({position, position, script, row.delay_ms, row.jump, row.result_mode});
    ++position;
  }
  return steps;
}

void OpenWindowFH::SetMode(std::int32_t mode) {
  if (mode == 0) Steps = ShippingSteps();
}

void OpenWindowFH::Start(std::shared_ptr<TaskPage> page, std::string url) {
  page_ = std::move(page);
  StartUrl = std::move(url);
  if (!IsWebAddress(StartUrl) || !page_->Navigate(StartUrl)) {
    Stall("起始页地址打不开：" + StartUrl);
    return;
  }
  StartSteps().Detach();
}

void OpenWindowFH::OnNewWindowRequested(const std::string& uri) {
  if (Running && page_ && IsWebAddress(uri)) page_->Navigate(uri);
}

platform::Task<void> OpenWindowFH::StartSteps() {
  const auto self = shared_from_this();
  co_await Wait(5000ms);
  co_await RunSteps();
}

platform::Task<std::optional<long long>> OpenWindowFH::PendingOrders() {
  const std::shared_ptr<TaskPage> page = page_;
  const std::optional<std::string> text = co_await page->RunScript(window_scripts::ShipActionScript("pending"));
  if (!text) co_return std::nullopt;
  boost::system::error_code ec;
  const boost::json::value value = boost::json::parse(*text, ec);
  if (ec || !value.is_int64()) co_return std::nullopt;
  co_return value.as_int64();
}

platform::Task<void> OpenWindowFH::RunSteps() {
  const auto self = shared_from_this();
  if (!page_) co_return;
  std::size_t p = 0;
  std::optional<long long> fewest;  // orders awaiting shipment, the fewest seen in a pass
  int stale = 0;                    // passes since that count last fell
  for (;;) {
    if (p >= Steps.size()) {
      if (Running) CloseDelayed();
      co_return;
    }
    if (!Running || !page_) co_return;
    const ShipStep step = Steps[p];
    if (step.JumpTo >= 0) {
      p = static_cast<std::size_t>(step.JumpTo) < Steps.size() ? static_cast<std::size_t>(step.JumpTo) : p + 1;
      continue;
    }
    const std::shared_ptr<TaskPage> page = page_;
    const std::optional<std::string> result = co_await page->RunScript(step.Script);
    if (!Running) co_return;
    if (step.ResultMode == 0) {
      if (result.value_or("") != "true") {
        CloseDelayed();
        co_return;
      }
      // An order whose shipping never goes through would keep the loop going for ever.
      const std::optional<long long> pending = co_await PendingOrders();
      if (!Running) co_return;
      if (pending && (!fewest || *pending < *fewest)) {
        fewest = pending;
        stale = 0;
      } else if (++stale >= kStalePasses) {
        Stall("待发货的订单连续 " + std::to_string(kStalePasses) + " 轮没有减少，有订单发不出去，自动发货已停止。");
        co_return;
      }
    }
    if (step.DelayMs > 0) {
      co_await Wait(std::chrono::milliseconds(step.DelayMs));
    }
    ++p;
  }
}

}  // namespace ZorvWeb

#include "automation/open_window_fh.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/window_scripts.h"
#include "sim_window_run.h"

using namespace std::chrono_literals;
namespace scripts = ZorvWeb::window_scripts;
using ZorvWeb::OpenWindowFH;
using ZorvWeb::SimPageCall;
using ZorvWeb::SimScriptAnswer;
using ZorvWeb::testing::SimWindowRun;

namespace {

constexpr const char* kStart = "https://seller.test/home";
const char* const kActions[] = {"trade", "orders", "awaiting", "can_ship", "ship", "confirm", "pending"};

// The shipping core over a simulated seller page: `orders` await shipment, and a confirmed
// shipment takes one away unless `stuck`.
struct ShipRun : SimWindowRun {
  std::shared_ptr<OpenWindowFH> window = OpenWindowFH::Create({d, confirm, messages});
  int orders = 0;
  bool stuck = false;
  std::optional<std::string> can_ship_answer;  // replaces the page's answer to "can_ship"
  int callbacks = 0;
  std::optional<long long> closed_ms;

  explicit ShipRun(int mode, int order_count = 0) : orders(order_count) {
    page->SetHandler([this](std::string_view script) -> std::optional<SimScriptAnswer> {
      const std::string action = ActionOf(script);
      if (action == "can_ship") return SimScriptAnswer::Value(can_ship_answer.value_or(orders > 0 ? "true" : "false"));
      if (action == "pending") return SimScriptAnswer::Value(std::to_string(orders));
      if (action == "confirm" && !stuck && orders > 0) --orders;
      return SimScriptAnswer::Value("null");
    });
    window->SetMode(mode);
    window->SetCloseCallback([this] { ++callbacks; });
    window->SetWindowActions([] {}, [this] { closed_ms = d.Elapsed().count(); });
  }
  // Whatever the test left pending runs to its end, so no step is left suspended.
  ~ShipRun() { d.RunUntilEmpty(std::chrono::hours(1)); }

  static std::string ActionOf(std::string_view script) {
    for (const char* action : kActions) {
      if (script == scripts::ShipActionScript(action)) return action;
    }
    return "?";
  }
  // "ms action" for every script the page ran.
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const SimPageCall& call : page->Calls()) {
      if (call.kind == SimPageCall::Kind::Script) out.push_back(std::to_string(call.at.count()) + " " + ActionOf(call.text));
    }
    return out;
  }
  void Run() {
    window->Start(page, kStart);
    d.RunUntilEmpty(std::chrono::hours(1));
  }
};

TEST(OpenWindowFHTest, TheStepListOfTheShippingMode) {
  const auto steps = OpenWindowFH::ShippingSteps();
  ASSERT_EQ(steps.size(), 7u);
  const std::vector<std::tuple<std::string, int, int, int>> expected = {
      {"trade", 2000, -1, -1},    {"orders", 3000, -1, -1}, {"awaiting", 2000, -1, -1}, {"can_ship", 0, -1, 0},
      {"ship", 2000, -1, -1},     {"confirm", 2000, -1, -1}, {"?", 2000, 2, -1},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].Position, static_cast<int>(i));
    EXPECT_EQ(std::make_tuple(ShipRun::ActionOf(steps[i].Script), steps[i].DelayMs, steps[i].JumpTo, steps[i].ResultMode),
              expected[i])
        << i;
  }
  EXPECT_EQ(OpenWindowFH::TitleFor(0), "自动化脚本，正在发货！别动！");
  EXPECT_EQ(OpenWindowFH::TitleFor(1), "自动化脚本，正在擦亮！别动！");
  EXPECT_EQ(OpenWindowFH::TitleFor(2), "");
}

TEST(OpenWindowFHTest, ThreeOrdersAreShippedOneAfterAnotherAndTheWindowCloses) {
  ShipRun run(0, 3);
  run.Run();
  const std::vector<std::string> expected = {
      "5000 trade",     "7000 orders",    "10000 awaiting", "12000 can_ship", "12000 pending", "12000 ship",
      "14000 confirm",  "16000 awaiting", "18000 can_ship", "18000 pending",  "18000 ship",    "20000 confirm",
      "22000 awaiting", "24000 can_ship", "24000 pending",  "24000 ship",     "26000 confirm", "28000 awaiting",
      "30000 can_ship",
  };
  EXPECT_EQ(run.Log(), expected);
  EXPECT_EQ(run.orders, 0);
  EXPECT_EQ(run.closed_ms, 33000);
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_TRUE(run.messages.Shown().empty());
  ASSERT_EQ(run.page->Calls().front().kind, SimPageCall::Kind::Navigate);
  EXPECT_EQ(run.page->Calls().front().text, kStart);
}

TEST(OpenWindowFHTest, WithoutOrdersTheRunEndsAtTheTest) {
  ShipRun run(0, 0);
  run.Run();
  EXPECT_EQ(run.Log(), (std::vector<std::string>{"5000 trade", "7000 orders", "10000 awaiting", "12000 can_ship"}));
  EXPECT_EQ(run.closed_ms, 15000);
  EXPECT_EQ(run.callbacks, 1);
}

TEST(OpenWindowFHTest, AnOrderThatNeverShipsStopsTheRunAfterThreePassesAndSaysSo) {
  ShipRun run(0, 2);
  run.stuck = true;
  run.Run();
  int passes = 0;
  for (const std::string& line : run.Log()) passes += line.ends_with(" can_ship");
  EXPECT_EQ(passes, 4);  // the first count, then three passes without fewer orders
  EXPECT_EQ(run.orders, 2);
  ASSERT_EQ(run.messages.Shown().size(), 1u);
  EXPECT_NE(run.messages.Shown()[0].text.find("没有减少"), std::string::npos);
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_TRUE(run.window->Closed());
}

TEST(OpenWindowFHTest, OnlyExactlyTrueLetsTheRunGoOn) {
  for (const char* answer : {"\"true\"", "null", "1", "True"}) {
    ShipRun run(0, 3);
    run.can_ship_answer = answer;
    run.Run();
    EXPECT_EQ(run.Log().back(), "12000 can_ship") << answer;
    EXPECT_EQ(run.closed_ms, 15000) << answer;
  }
}

TEST(OpenWindowFHTest, ModesWithoutStepsCloseAboutEightSecondsAfterTheStart) {
  for (int mode : {1, 7}) {
    ShipRun run(mode, 3);
    EXPECT_TRUE(run.window->Steps.empty());
    run.Run();
    EXPECT_TRUE(run.Log().empty()) << mode;
    EXPECT_EQ(run.closed_ms, 8000) << mode;
    EXPECT_EQ(run.callbacks, 1) << mode;
  }
}

TEST(OpenWindowFHTest, ConfirmingTheCloseDuringTheStartWaitRunsNoStep) {
  ShipRun run(0, 3);
  run.window->Start(run.page, kStart);
  run.d.RunFor(2s);
  EXPECT_TRUE(run.window->Window_Closed());
  ASSERT_EQ(run.confirm.Asked().size(), 1u);
  EXPECT_EQ(run.confirm.Asked()[0].text, "确定关闭？");
  EXPECT_EQ(run.confirm.Asked()[0].caption, "提示-确定后5秒自动关闭！");
  run.confirm.Answer(true);
  run.d.RunUntilEmpty(std::chrono::hours(1));
  EXPECT_TRUE(run.Log().empty());
  EXPECT_EQ(run.closed_ms, 5000);
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_FALSE(run.window->Window_Closed());
}

TEST(OpenWindowFHTest, CancellingTheCloseKeepsTheRunAndACloseCalledTwiceClosesOnce) {
  ShipRun run(0, 1);
  run.window->Start(run.page, kStart);
  EXPECT_TRUE(run.window->Window_Closed());
  run.confirm.Answer(false);
  run.d.RunFor(13s);
  EXPECT_TRUE(run.window->Running);
  run.window->CloseDelayed();
  run.window->CloseDelayed();
  run.d.RunUntilEmpty(std::chrono::hours(1));
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_EQ(run.closed_ms, 16000);
}

TEST(OpenWindowFHTest, OnlyWebAddressesAreLoaded) {
  ShipRun run(0, 1);
  run.window->Start(run.page, "javascript:alert(1)");
  run.d.RunUntilEmpty(std::chrono::hours(1));
  EXPECT_TRUE(run.page->Calls().empty());
  EXPECT_EQ(run.messages.Shown().size(), 1u);
  EXPECT_EQ(run.callbacks, 1);

  ShipRun other(1);
  other.window->Start(other.page, kStart);
  other.window->OnNewWindowRequested("chrome://settings");
  other.window->OnNewWindowRequested("http://seller.test/popup");
  ASSERT_EQ(other.page->Calls().size(), 2u);
  EXPECT_EQ(other.page->Calls()[1].text, "http://seller.test/popup");
  other.d.RunUntilEmpty(std::chrono::hours(1));
}

}  // namespace

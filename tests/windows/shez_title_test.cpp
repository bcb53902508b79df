#include <gtest/gtest.h>

#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/shez_title.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimWindowHost;

class ShezTitleTest : public testing::ToolTest {};

TEST_F(ShezTitleTest, FirstActivationPutsItAtTheBottomRightOfTheWorkArea) {
  struct Case {
    Rect area;
    int x, y;
  };
  // Work areas of a second display left of the first, and of a panel at the top and left.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1660, 960},
      {{-1280, 0, 1280, 1024}, -260, 944},
      {{64, 32, 1856, 1048}, 1660, 1000},
  };
  for (const auto& c : cases) {
    SimWindowHost host(c.area);
    ShezTitle toast(mytool, host);
    host.Activate();
    host.Hide();
    EXPECT_EQ(host.Bounds(), (Rect{c.x, c.y, 260, 80}));
    EXPECT_FALSE(host.Decorated());
    EXPECT_FALSE(host.TaskbarButton());
    EXPECT_EQ(host.Icon(), app_dir.string() + "/Assets/img/chrome.ico");
    // Later activations leave a moved toast where it is.
    host.Move(5, 5);
    host.Activate();
    EXPECT_EQ(host.Bounds(), (Rect{5, 5, 260, 80}));
  }
}

TEST_F(ShezTitleTest, ShowsTheLastMessageWithoutFocusForFourSeconds) {
  SimWindowHost host;
  ShezTitle toast(mytool, host);
  toast.Show();  // before the first activation there is nothing to show
  EXPECT_FALSE(host.IsVisible());
  host.Activate();
  host.Hide();
  host.LoseFocus();

  toast.Show();
  EXPECT_EQ(toast.Text(), "您有新的消息");
  EXPECT_TRUE(host.IsVisible());
  EXPECT_FALSE(host.HasFocus());
  EXPECT_TRUE(host.KeepAbove());
  dispatcher.RunFor(3900ms);
  EXPECT_TRUE(host.IsVisible());
  dispatcher.RunFor(200ms);
  EXPECT_FALSE(host.IsVisible());

  mytool.LastAiMsg = "买家：还在吗？";
  std::string drawn;
  toast.text_changed = [&](const std::string& t) { drawn = t; };
  toast.Show();
  EXPECT_EQ(drawn, "买家：还在吗？");
  dispatcher.RunFor(2s);
  toast.Show();  // a second show runs four seconds from itself
  dispatcher.RunFor(3s);
  EXPECT_TRUE(host.IsVisible());
  dispatcher.RunFor(1100ms);
  EXPECT_FALSE(host.IsVisible());
}

TEST_F(ShezTitleTest, AHideDueAfterTheToastIsGoneDoesNothing) {
  SimWindowHost host;
  {
    ShezTitle toast(mytool, host);
    host.Activate();
    toast.Show();
  }
  host.calls.clear();
  dispatcher.RunFor(5s);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace ZorvWeb

#include "platform/gtk/gtk_message_box.h"
#include "platform/gtk/gtk_toolkit.h"
#include "support/gui_toolkit.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <vector>

using namespace std::chrono_literals;
using ZorvWeb::platform::gtk::GtkDispatcher;
using ZorvWeb::platform::gtk::GtkMessageBox;

namespace {

// Hidden toplevels are left out, so a dialog that has been closed but not yet destroyed isn't
// counted.
std::vector<Gtk::MessageDialog*> OpenDialogs() {
  std::vector<Gtk::MessageDialog*> out;
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) out.push_back(d);
  }
  return out;
}

class GtkMessageBoxTest : public ::testing::Test {
 protected:
  // A failure here fails the test; it must never pass as skipped.
  void SetUp() override { ASSERT_TRUE(ZorvWeb::testing::InitToolkitForTest()); }
  // Answers whatever a test left open and turns the loop, so that the next test counts only its
  // own dialogs.
  void TearDown() override {
    for (auto* d : OpenDialogs()) d->response(Gtk::ResponseType::OK);
    Pump(100ms);
  }
  void Pump(std::chrono::milliseconds d) {
    bool done = false;
    dispatcher.PostAfter(d, [&] { done = true; });
    dispatcher.RunUntil([&] { return done; });
  }
  GtkDispatcher dispatcher;
  GtkMessageBox boxes{dispatcher};
};

}  // namespace

TEST_F(GtkMessageBoxTest, NonBlockingBoxesStayOpenSideBySide) {
  boxes.Show("第一条", "提示", 64);
  boxes.Show("导入失败！", "提示！", 16);  // returns before the first is closed
  Pump(300ms);
  const auto open = OpenDialogs();
  ASSERT_EQ(open.size(), 2u);
  std::vector<std::string> titles;
  for (auto* d : open) titles.push_back(d->get_title());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "提示！"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "提示"), titles.end());
  for (auto* d : open) EXPECT_FALSE(d->get_modal());
}

TEST_F(GtkMessageBoxTest, BlockingBoxReturnsOnlyWhenClosed) {
  std::vector<std::string> order;
  // Must be posted before ShowBlocking, which doesn't return while the box is open. It can run
  // only if the blocking call keeps the loop turning, and its entry has to come before "returned".
  dispatcher.PostAfter(300ms, [&] {
    const auto open = OpenDialogs();
    order.push_back("closing " + std::to_string(open.size()));
    for (auto* d : open) {
      EXPECT_TRUE(d->get_modal());
      EXPECT_EQ(d->get_title(), "提示");
      d->response(Gtk::ResponseType::OK);
    }
  });
  boxes.ShowBlocking("程序已在运行中！在右下角找！", "提示", 48);
  order.push_back("returned");
  EXPECT_EQ(order, (std::vector<std::string>{"closing 1", "returned"}));
}

TEST_F(GtkMessageBoxTest, ABoxStandsOverTheProgramsWindowAndAloneWithoutOne) {
  boxes.Show("没有窗口", "提示", 64);
  Pump(300ms);
  auto open = OpenDialogs();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->get_transient_for(), nullptr);
  open[0]->response(Gtk::ResponseType::OK);
  Pump(100ms);

  Gtk::Window main_window;
  main_window.set_title("主窗口");
  main_window.present();
  Pump(300ms);
  // Two at once: the second stands over the program's window too, not over the first box.
  boxes.Show("导入失败！", "提示！", 16);
  boxes.Show("第二条", "提示", 64);
  Pump(300ms);
  open = OpenDialogs();
  ASSERT_EQ(open.size(), 2u);
  for (auto* d : open) EXPECT_EQ(d->get_transient_for(), &main_window) << d->get_title();
  for (auto* d : open) d->response(Gtk::ResponseType::OK);
  Pump(100ms);
  main_window.hide();
}

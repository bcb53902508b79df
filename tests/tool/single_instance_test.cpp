/*
 * Feeds Tool::IsAlreadyRunning each scripted lock result and checks the return value, the message
 * box and the request to the first copy. The lock is handed over through mytool.services, and the
 * fixture's boxes record what the user would see. A separate test pins the state of a newly
 * constructed Tool.
 */
#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ToolTest;

namespace {

// Answers from fields the test sets before the call, and records the folder asked for and the
// number of show requests. Problem() returns a fixed text that must reappear in the error box.
class ScriptedLock : public platform::InstanceLock {
 public:
  platform::LockResult result = platform::LockResult::Acquired;
  bool peer_window = false;
  int show_requests = 0;

  std::string folder_asked;
  platform::LockResult TryAcquire(const std::filesystem::path& app_folder) override {
    folder_asked = app_folder.string();
    return result;
  }
  std::string Problem() const override { return "/tmp/zorvweb-0 belongs to another user (uid 1001)"; }
  bool PeerHasWindow() override { return peer_window; }
  void AskPeerToShow() override { ++show_requests; }
  void Serve(std::function<bool()>, std::function<void()>) override {}
};

}  // namespace

TEST_F(ToolTest, IsAlreadyRunningDecisionTable) {
  struct Case {
    const char* name;
    platform::LockResult result;
    bool peer_window;
    bool running;
    const char* message;  // nullptr: none
    const char* caption;
    unsigned flags;
    int shows;
  };
  const char* kRunning = "程序已在运行中！在右下角找！";
  // Failed also counts as running: without a lock the program must not go on, so Acquired alone
  // gives false.
  const Case cases[] = {
      {"first copy", platform::LockResult::Acquired, false, false, nullptr, "", 0, 0},
      {"lock cannot be made", platform::LockResult::Failed, true, true,
       "程序无法启动：/tmp/zorvweb-0 belongs to another user (uid 1001)", "提示！", platform::kMbIconError, 0},
      {"first copy has its window", platform::LockResult::HeldElsewhere, true, true, kRunning, "提示",
       platform::kMbIconWarning, 1},
      {"first copy still starting", platform::LockResult::HeldElsewhere, false, true, nullptr, "", 0, 0},
      // Another user's copy on the same folder: told, but never asked to show itself.
      {"folder in use by a copy out of reach", platform::LockResult::FolderInUse, true, true, kRunning, "提示",
       platform::kMbIconWarning, 0},
  };
  for (const auto& c : cases) {
    ScriptedLock lock;
    lock.result = c.result;
    // Failed and FolderInUse set this to true and still expect 0 shows, so a request needs
    // HeldElsewhere as well as a window.
    lock.peer_window = c.peer_window;
    boxes.Clear();
    mytool.services.instance_lock = &lock;
    EXPECT_EQ(mytool.IsAlreadyRunning(), c.running) << c.name;
    EXPECT_EQ(lock.folder_asked, mytool.GetExeDir()) << c.name;  // the data's folder is guarded
    EXPECT_EQ(mytool.Mutex != nullptr, !c.running) << c.name;
    EXPECT_EQ(lock.show_requests, c.shows) << c.name;
    const auto shown = boxes.Shown();
    // Must stop the test on a mismatch, since shown[0] is read next.
    ASSERT_EQ(shown.size(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      EXPECT_EQ(shown[0].text, c.message) << c.name;
      EXPECT_EQ(shown[0].caption, c.caption) << c.name;
      EXPECT_EQ(shown[0].flags, c.flags) << c.name;
      EXPECT_TRUE(shown[0].blocking) << c.name;
    }
  }
  // The last lock died with its loop pass, so the pointer to it must not outlive the loop.
  mytool.services.instance_lock = nullptr;
}

TEST(ToolState, ValuesAfterConstruction) {
  Tool t;
  EXPECT_EQ(t.VersionCode, 11);
  EXPECT_EQ(t.LatestVersionCode, 0);
  ASSERT_NE(t.mdWiewMode, nullptr);
  EXPECT_TRUE(t.mdWiewMode->Items()->Empty());
  ASSERT_NE(t.myclass, nullptr);
  EXPECT_TRUE(t.EdgeControls.empty());
  EXPECT_FALSE(t.CenterWindows);
  EXPECT_FALSE(t.MultiScreen);
  EXPECT_EQ(t.ProxyTypes, nullptr);
}

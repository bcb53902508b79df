/*
 * Exercises the small pieces behind the main window: clearing unread marks, strict Base64
 * decoding, copying a favourite, the gradient of the AI light and the switch that starts and stops
 * the AI service. The first four are plain functions checked on their results and on what they
 * leave untouched. The switch keeps state between clicks, so its tests follow one AiSwitch through
 * a series of clicks while the simulated dispatcher, processes and message boxes show what each
 * click caused. The light callback records each change, which makes a missing or extra one
 * visible.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ai_light.h"
#include "app/ai_switch.h"
#include "app/favorites_clipboard.h"
#include "app/mark_read.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_processes.h"
#include "tool/tool_fixture.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

// Builds a profile with the given unread count and a visible marker colour, so that a later reset
// to zero and kTransparent can be told from the initial state.
EdgeControlModelPtr Profile(bool shown, std::int32_t unread) {
  auto p = std::make_shared<EdgeControlModel>();
  p->IsE(shown);
  for (std::int32_t i = 0; i < unread; ++i) p->MsgC(1);  // each report adds one
  p->MColor(Color{255, 255, 0, 0});
  return p;
}

class MarkReadTest : public testing::ToolTest {};

TEST_F(MarkReadTest, MarkerResetsOneProfileAndTheTextOnlyTheShownOnes) {
  auto& m = *mytool.mdWiewMode;
  m.Items(MakeVector<EdgeControlModel>({Profile(true, 2), Profile(false, 3), Profile(true, 4)}));
  m.ItemsE(nullptr);
  // The total includes the profile that is not shown: 2 + 3 + 4 = 9.
  ASSERT_EQ(m.MsgC(), "您有新消息（9）");
  std::vector<std::string> raised;
  auto watch = m.OnPropertyChanged([&](const std::string& n) { raised.push_back(n); });

  // Clearing the profile at index 2 takes its 4 off the total, 9 - 4 = 5, and the text must be
  // announced just once.
  MarkProfileRead(m, 2);
  EXPECT_EQ(m.Items()->GetAt(2)->MsgC(), 0);
  EXPECT_EQ(m.Items()->GetAt(2)->MColor(), kTransparent);
  EXPECT_EQ(m.MsgC(), "您有新消息（5）");
  EXPECT_EQ(std::count(raised.begin(), raised.end(), "MsgC"), 1);
  // 1 << 40 has only zeros in its low 32 bits, so an index narrowed before the range check would
  // become 0 and clear the first profile.
  for (const std::int64_t bad : {-1LL, 3LL, 1LL << 40}) MarkProfileRead(m, bad);  // ignored
  EXPECT_EQ(m.MsgC(), "您有新消息（5）");

  // Gives the last profile something to clear again; the total is then 2 + 3 + 1 = 6, and only the
  // hidden profile's 3 remain afterwards.
  m.Items()->GetAt(2)->MsgC(1);
  MarkShownRead(m);
  EXPECT_EQ(m.Items()->GetAt(0)->MsgC(), 0);
  EXPECT_EQ(m.Items()->GetAt(1)->MsgC(), 3);  // not shown: keeps its count
  EXPECT_EQ(m.Items()->GetAt(1)->MColor(), (Color{255, 255, 0, 0}));
  EXPECT_EQ(m.MsgTotal(), 3);
  EXPECT_EQ(m.MsgC(), "您有新消息（3）");
}

TEST(DecodeBase64Strict, OnlyStandardBase64) {
  // Each group of four characters stands for three bytes, less one per padding sign: eight
  // characters give 6 bytes unpadded, 5 with one sign and 4 with two.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8h", "hello!"},
      {"aGVsbA==", "hell"},
      {"+/8=", std::string("\xfb\xff", 2)},
      {"", std::nullopt},
      {"aGVsbG8", std::nullopt},     // length not a multiple of four
      {"aGVs\nbG8=", std::nullopt},  // a line break
      {"aGVs bG8=", std::nullopt},
      {"aG=sbG8=", std::nullopt},    // padding inside
      {"aGV===", std::nullopt},
      {"a===", std::nullopt},
      {"-_8=", std::nullopt},        // the URL alphabet
      {"不是图片", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    const auto got = DecodeBase64Strict(text);
    // Stops the test on a mismatch, because the next step dereferences the result whenever a value
    // is wanted.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *want) << text;
    }
  }
}

TEST(CopyFavorite, TextOrPictureAndNothingForBadEntries) {
  platform::sim::SimClipboard clipboard;
  auto favorites = MakeVector<DlistHstring>({DlistHstring::Make("问候", 0, "亲，在的哦"),
                                             DlistHstring::Make("图", 1, "iVBORw0KGgo="),
                                             DlistHstring::Make("坏图", 1, "not base64!")});
  EXPECT_TRUE(CopyFavorite(favorites, 0, clipboard));
  EXPECT_EQ(clipboard.text, "亲，在的哦");
  EXPECT_TRUE(CopyFavorite(favorites, 1, clipboard));
  EXPECT_EQ(clipboard.image, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  // Entry 2 is marked as a picture but does not decode, while -1 and 3 lie outside the three
  // entries. None of them may replace the picture copied before.
  for (const int index : {2, -1, 3}) EXPECT_FALSE(CopyFavorite(favorites, index, clipboard)) << index;
  EXPECT_EQ(clipboard.image.size(), 8u);  // kept
  EXPECT_FALSE(CopyFavorite(nullptr, 0, clipboard));
}

TEST(AiLight, GreenWhileRunningRedWhenNot) {
  const auto on = AiLight(true);
  const auto off = AiLight(false);
  EXPECT_EQ(on.center_x, 0.35);
  EXPECT_EQ(on.origin_y, 0.25);
  EXPECT_EQ(on.radius_x, 0.7);
  ASSERT_EQ(on.stops.size(), 4u);
  ASSERT_EQ(off.stops.size(), 4u);
  // Both states share one set of offsets, so switching the light changes colours only.
  const double offsets[] = {0, 0.45, 0.8, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(on.stops[i].offset, offsets[i]);
    EXPECT_EQ(off.stops[i].offset, offsets[i]);
    EXPECT_GT(on.stops[i].color.g, on.stops[i].color.r) << i;
    EXPECT_GT(off.stops[i].color.r, off.stops[i].color.g) << i;
  }
  EXPECT_EQ(off.stops[0].color, (platform::Rgba{0xF0, 0x80, 0x80}));  // LightCoral
  EXPECT_EQ(on.stops[2].color, (platform::Rgba{0x00, 0x64, 0x00}));   // DarkGreen
}

// Hands the same simulated process table to the tool's services and to the switch, so that
// processes started through either are seen in one place. Light collects the callback's values in
// order.
class AiSwitchTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.processes = &processes;
  }
  void WriteConfig(const std::string& text) { testing::WriteBytes(app_dir / "ZorvAIMsg/config.json", text); }
  platform::sim::SimProcesses processes;
  std::vector<bool> light;
};

TEST_F(AiSwitchTest, ConfigOutcomesLeaveTheSwitchStopped) {
  AiSwitch ai(mytool, processes, [&](bool on) { light.push_back(on); });
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kNoConfig);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "未下载Rovka浏览器AI版！请下载覆盖安装即可！");
  EXPECT_EQ(boxes.Shown()[0].caption, "警告！");
  EXPECT_EQ(boxes.Shown()[0].flags, 32u);
  EXPECT_TRUE(boxes.Shown()[0].blocking);

  // A folder at the config path exists but cannot be read as a file, so it must count as no
  // config.
  std::filesystem::create_directories(app_dir / "ZorvAIMsg/config.json");  // a folder
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kNoConfig);
  std::filesystem::remove(app_dir / "ZorvAIMsg/config.json");

  // Covers broken text as well as valid JSON that is not an object, such as a list or a string.
  for (const char* text : {"[1, 2]", "{broken", "", "\"text\""}) {
    WriteConfig(text);
    EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kConfigUnread) << text;
  }
  EXPECT_FALSE(ai.AiRunning());
  EXPECT_TRUE(light.empty());  // the light is not touched
  EXPECT_TRUE(processes.All().empty());
  // Six clicks leave two boxes: the first click showed one, and the other five together add one
  // more.
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

TEST_F(AiSwitchTest, StartsThisInstallationsServiceAndStopsIt) {
  WriteConfig(R"({"port": 9066})");
  AiSwitch ai(mytool, processes, [&](bool on) { light.push_back(on); });
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kStarted);
  EXPECT_TRUE(ai.AiRunning());
  ASSERT_EQ(processes.Running().size(), 1u);
  EXPECT_EQ(processes.All().begin()->second.request.executable, app_dir.string() + "/ZorvAIMsg/ALL/ZorvAIMsg");
  // Simulated time, so the start watch runs to its end without a real wait.
  dispatcher.RunFor(5s);  // still running after the start watch
  EXPECT_TRUE(ai.AiRunning());
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kStopped);
  EXPECT_FALSE(ai.AiRunning());
  EXPECT_TRUE(processes.Running().empty());
  EXPECT_EQ(light, (std::vector<bool>{true, false}));
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(AiSwitchTest, AStartThatFailsOrEndsAtOnceIsShownAndTheLightStaysOff) {
  WriteConfig("{}");
  AiSwitch ai(mytool, processes, [&](bool on) { light.push_back(on); });
  // Affects one spawn only, which is why the following click can start the service.
  processes.FailNextSpawn(ENOENT);
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kStartFailed);
  EXPECT_FALSE(ai.AiRunning());
  EXPECT_TRUE(light.empty());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_FALSE(boxes.Shown()[0].blocking);

  // The port is taken: the service ends at once with an error.
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kStarted);
  // The failed spawn left nothing running, so the first entry is the service just started.
  const int pid = processes.Running().at(0);
  // Lets the service live for a moment and then end with code 1 while the start is still being
  // watched. The light goes on at the start and off when the exit is noticed.
  dispatcher.RunFor(300ms);
  processes.Exit(pid, 1);
  dispatcher.RunFor(1s);
  EXPECT_FALSE(ai.AiRunning());
  EXPECT_EQ(light, (std::vector<bool>{true, false}));
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // The next click starts again.
  EXPECT_EQ(ai.myButton4_Click(), AiSwitch::Outcome::kStarted);
}

}  // namespace
}  // namespace ZorvWeb

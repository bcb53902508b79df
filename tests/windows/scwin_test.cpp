// The favourites window on the sim backend: adding text and pictures, previews, deleting,
// pasting, and the close that saves.

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_window_host.h"
#include "tool/base64.h"
#include "tool/tool_fixture.h"
#include "windows/scwin.h"

namespace ZorvWeb {
namespace {

using platform::sim::SimClipboard;
using platform::sim::SimWindowHost;

const std::vector<std::uint8_t> kPicture = {0x89, 'P', 'N', 'G', 0xfb, 0xff, 0x00, 0x3e};

class SCwinTest : public testing::ToolTest {
 protected:
  VectorPtr<DlistHstring> Items() { return mytool.mdWiewMode->SCItems(); }
  SimWindowHost host;
  SimClipboard clipboard;
  SCwin window{mytool, host, clipboard};
};

TEST_F(SCwinTest, TheFirstActivationCentresTheWindowOnce) {
  host.Activate();
  EXPECT_EQ(host.Bounds(), (platform::Rect{520, 280, 880, 480}));
  host.Move(0, 0);
  host.Activate();
  EXPECT_EQ(host.Bounds(), (platform::Rect{0, 0, 880, 480}));
}

TEST_F(SCwinTest, ATextFavouriteNeedsOnlyATitle) {
  window.Add_Click();
  EXPECT_EQ(Items()->Size(), 0u);
  EXPECT_TRUE(MessageTexts().empty());
  window.TitleBox("问候");
  window.Add_Click();
  ASSERT_EQ(Items()->Size(), 1u);
  EXPECT_EQ(Items()->GetAt(0)->Name(), "问候");
  EXPECT_EQ(Items()->GetAt(0)->Name2(), "");
  EXPECT_EQ(Items()->GetAt(0)->Index(), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"添加成功！"});
  EXPECT_EQ(boxes.Shown()[0].flags, 48u);
}

TEST_F(SCwinTest, APastedPictureBecomesAPictureFavouriteOfItsExactBytes) {
  clipboard.SetImage(kPicture);
  EXPECT_TRUE(window.ContentBox_Paste()) << "the box must not paste text";
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(window.PictureMode());
  EXPECT_EQ(window.PastedImage(), kPicture);
  const std::string base64 = EncodeBase64(std::string(kPicture.begin(), kPicture.end()));
  EXPECT_EQ(window.PendingImage(), base64);
  window.TitleBox("图");
  window.ContentBox("ignored");
  window.Add_Click();
  ASSERT_EQ(Items()->Size(), 1u);
  EXPECT_EQ(Items()->GetAt(0)->Index(), 1);
  EXPECT_EQ(Items()->GetAt(0)->Name2(), base64);
  EXPECT_FALSE(window.PictureMode());
  EXPECT_EQ(window.TitleBox(), "");
  EXPECT_EQ(window.ContentBox(), "");
}

TEST_F(SCwinTest, PlainTextPastesAsTextAndRemovingThePictureGoesBackToText) {
  clipboard.SetText("你好");
  EXPECT_FALSE(window.ContentBox_Paste());
  EXPECT_FALSE(window.PictureMode());
  EXPECT_EQ(clipboard.image_reads, 0);

  clipboard.SetImage(kPicture);
  ASSERT_TRUE(window.ContentBox_Paste());
  dispatcher.RunUntilIdle();
  window.RemoveImage_Click();
  EXPECT_FALSE(window.PictureMode());
  EXPECT_TRUE(window.PastedImage().empty());
  EXPECT_FALSE(window.PendingImage().empty()) << "the pending picture stays";
  window.TitleBox("t");
  window.ContentBox("text");
  window.Add_Click();
  EXPECT_EQ(Items()->GetAt(0)->Index(), 0);
  EXPECT_EQ(Items()->GetAt(0)->Name2(), "text");
}

TEST_F(SCwinTest, AFailedPictureReadKeepsTheFormerPicture) {
  clipboard.SetImage(kPicture);
  ASSERT_TRUE(window.ContentBox_Paste());
  dispatcher.RunUntilIdle();
  const std::string before = window.PendingImage();
  clipboard.fail_read = true;
  ASSERT_TRUE(window.ContentBox_Paste());
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(window.PictureMode());
  EXPECT_EQ(window.PendingImage(), before);
}

TEST_F(SCwinTest, SelectionPreviewsAndDeleteLeavesNoSelection) {
  const std::string base64 = EncodeBase64(std::string(kPicture.begin(), kPicture.end()));
  Items()->Append(DlistHstring::Make("文", 0, "文字"));
  Items()->Append(DlistHstring::Make("图", 1, base64));
  Items()->Append(DlistHstring::Make("坏", 1, "no base64"));
  window.FavoritesList_SelectionChanged(1);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.PreviewText(), "");
  EXPECT_EQ(window.PreviewImage(), kPicture);
  window.FavoritesList_SelectionChanged(2);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.PreviewImage(), kPicture) << "a bad picture keeps the preview";
  window.FavoritesList_SelectionChanged(0);
  EXPECT_EQ(window.PreviewText(), "文字");
  EXPECT_TRUE(window.PreviewImage().empty());

  window.Delete_Click();
  EXPECT_EQ(Items()->Size(), 2u);
  EXPECT_EQ(Items()->GetAt(0)->Name(), "图");
  EXPECT_EQ(window.Selected(), -1);
  EXPECT_EQ(window.PreviewText(), "文字") << "the preview stays";
  window.Delete_Click();
  EXPECT_EQ(Items()->Size(), 2u) << "no selection, nothing deleted";
}

TEST_F(SCwinTest, ClosingHidesAndSavesTheExitClosesWithoutSaving) {
  mytool.DataFile = (app_dir / "d.d").string();
  Items()->Append(DlistHstring::Make("文", 0, "文字"));
  host.Activate();
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_FALSE(host.IsVisible());
  EXPECT_NE(testing::ReadBytes(app_dir / "d.d").find("文字"), std::string::npos);
  std::filesystem::remove(app_dir / "d.d");
  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
  EXPECT_FALSE(std::filesystem::exists(app_dir / "d.d"));
}

}  // namespace
}  // namespace ZorvWeb

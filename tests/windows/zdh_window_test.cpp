#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/zdh_window.h"

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimWindowHost;

class ZDHWindowTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    for (const char* name : {"A", "B", "A", "C"}) AddSet(name, std::string("page of ") + name);
  }
  void AddSet(const std::string& name, const std::string& page) {
    auto set = std::make_shared<Jctext>();
    set->JSName(name);
    set->JSall(page);
    mytool.mdWiewMode->JctextItems()->Append(set);
  }
  // "name:page" per set, in list order.
  std::vector<std::string> Sets() const {
    std::vector<std::string> out;
    for (const auto& set : *mytool.mdWiewMode->JctextItems()) out.push_back(set->JSName() + ":" + set->JSall());
    return out;
  }
  std::vector<std::string> FileSets() const {
    std::vector<std::string> out;
    const auto root = boost::json::parse(testing::ReadBytes(app_dir / "js.d"));
    for (const auto& v : root.as_array()) {
      const auto& o = v.as_object();
      out.push_back(std::string(o.at("JSName").as_string()) + ":" + std::string(o.at("JSall").as_string()));
    }
    return out;
  }
  Jctext& Edited() { return *mytool.mdWiewMode->Jctexto(); }

  SimWindowHost host{{100, 50, 1920, 1040}};
  ZDHWindow window{mytool, host};
};

TEST_F(ZDHWindowTest, SelectEditsACopyAndSaveMovesItLastAndWritesTheFile) {
  window.Select_Click("B");
  Edited().JSall("new page");
  EXPECT_EQ(Sets(), (std::vector<std::string>{"A:page of A", "B:page of B", "A:page of A", "C:page of C"}));
  ASSERT_TRUE(window.Save_Click());
  const std::vector<std::string> expected{"A:page of A", "A:page of A", "C:page of C", "B:new page"};
  EXPECT_EQ(Sets(), expected);
  EXPECT_EQ(FileSets(), expected);
  // The saved set is a copy too: editing on does not reach the list until the next save.
  Edited().JSall("later");
  EXPECT_EQ(Sets().back(), "B:new page");
}

TEST_F(ZDHWindowTest, ARenamedSetIsAddedAndTheOldOneKept) {
  window.Select_Click("C");
  Edited().JSName("D");
  ASSERT_TRUE(window.Save_Click());
  EXPECT_EQ(Sets(), (std::vector<std::string>{"A:page of A", "B:page of B", "A:page of A", "C:page of C", "D:page of C"}));
}

TEST_F(ZDHWindowTest, OfTwoSetsWithOneNameOnlyTheFirstIsSelectedReplacedAndDeleted) {
  mytool.mdWiewMode->JctextItems()->GetAt(2)->JSall("second A");
  window.Select_Click("A");
  EXPECT_EQ(Edited().JSall(), "page of A");
  Edited().JSall5("task");
  ASSERT_TRUE(window.Save_Click());
  EXPECT_EQ(Sets(), (std::vector<std::string>{"B:page of B", "A:second A", "C:page of C", "A:page of A"}));
  EXPECT_EQ(mytool.mdWiewMode->JctextItems()->GetAt(3)->JSall5(), "task");
  window.Delete_Click("A");
  EXPECT_EQ(Sets(), (std::vector<std::string>{"B:page of B", "C:page of C", "A:page of A"}));
}

TEST_F(ZDHWindowTest, AnUnknownNameSelectsAndDeletesNothingAndAnEmptyNameIsSaved) {
  window.Select_Click("B");
  window.Select_Click("nope");
  EXPECT_EQ(Edited().JSName(), "B");
  window.Delete_Click("nope");
  EXPECT_EQ(Sets().size(), 4u);
  Edited().JSName("");
  ASSERT_TRUE(window.Save_Click());
  EXPECT_EQ(FileSets().back(), ":page of B");
}

TEST_F(ZDHWindowTest, ADeleteReachesTheFileOnlyWithTheNextSave) {
  ASSERT_TRUE(window.Save_Click());  // the empty edited set: written with the four
  window.Delete_Click("B");
  EXPECT_EQ(FileSets().size(), 5u);
  mytool.mdWiewMode->JctextItems()->Clear();
  mytool.jsdload();  // the next start
  EXPECT_EQ(Sets(), (std::vector<std::string>{"A:page of A", "B:page of B", "A:page of A", "C:page of C", ":"}));
}

TEST_F(ZDHWindowTest, SaveTakesWhatIsTypedButNotYetCommitted) {
  window.Select_Click("A");
  window.commit_edits = [this] { Edited().JSall2("typed, focus never left"); };
  ASSERT_TRUE(window.Save_Click());
  EXPECT_EQ(mytool.mdWiewMode->JctextItems()->GetAt(3)->JSall2(), "typed, focus never left");
}

TEST_F(ZDHWindowTest, AFailedWriteIsShownAndTheListKeepsTheChange) {
  std::filesystem::create_directories(app_dir / "js.d");  // not a file: cannot be replaced
  window.Select_Click("B");
  EXPECT_FALSE(window.Save_Click());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string(ZDHWindow::kSaveFailed) + app_dir.string() + "/js.d"});
  EXPECT_EQ(Sets().back(), "B:page of B");
}

TEST_F(ZDHWindowTest, FirstActivationCentresAndClosingOnlyHides) {
  window.Show();
  EXPECT_EQ(host.Bounds(), (Rect{260, 170, 1600, 800}));
  EXPECT_EQ(host.Icon(), app_dir.string() + "/Assets/img/chrome.ico");
  host.Move(0, 0);
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_FALSE(host.IsVisible());
  window.Show();
  EXPECT_EQ(host.Bounds(), (Rect{0, 0, 1600, 800}));
  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
}

}  // namespace
}  // namespace ZorvWeb

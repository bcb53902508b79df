// The data file follows the model within a second of a change, on the sim dispatcher's clock.

#include "tool/data_autosave.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Gives each test a model holding one profile titled "first" and one cookie set, a data file path
// with no file behind it yet, and a saver already watching. Time passes only inside
// dispatcher.RunFor, so a test decides exactly which changes share one wait and nothing here
// really sleeps.
class AutosaveTest : public ToolTest {
 protected:
  // The model is filled before the saver is built, so the filling does not count as a change. With
  // the two swapped, the tests that expect no save and no file would start with one pending.
  void SetUp() override {
    ToolTest::SetUp();
    mytool.DataFile = (app_dir / "d.d").string();
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("first");
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({p}));
    mytool.mdWiewMode->CKItems(MakeVector<DlistHstring>({DlistHstring::Make("set", 0, "[]")}));
    saver = std::make_unique<DataAutosave>(dispatcher, mytool);
  }
  // The saver was built on dispatcher and mytool, so it has to go before the base class winds
  // down.
  void TearDown() override {
    saver.reset();
    ToolTest::TearDown();
  }
  // Looks the profile up on each call, so it gives whichever is first at that moment. After a load
  // or a removal that can be another object; don't keep the reference across one.
  EdgeControlModel& Profile() { return *mytool.mdWiewMode->Items()->GetAt(0); }
  // Parses the file anew on each call. Boost throws on incomplete JSON, so a half-written file
  // fails the test instead of passing for an old state.
  boost::json::value Saved() { return boost::json::parse(ReadBytes(app_dir / "d.d")); }

  std::unique_ptr<DataAutosave> saver;
};

}  // namespace

// Pins the delay from both sides: nothing on disk at 999 ms, one save at 1000 ms. The last check
// compares raw bytes, so the file must be exactly what ToJson returns, with nothing added around
// it.
TEST_F(AutosaveTest, AChangedProfileIsOnDiskOneSecondLater) {
  Profile().Title("edited");
  dispatcher.RunFor(milliseconds(999));
  EXPECT_FALSE(fs::exists(app_dir / "d.d"));
  dispatcher.RunFor(milliseconds(1));
  ASSERT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "edited");
  EXPECT_EQ(ReadBytes(app_dir / "d.d"), mytool.ToJson());
}

// The clock stands still during the loop, so all hundred changes fall into one wait. The save
// takes the model as it is when the wait ends, hence "t99" and not "t0".
TEST_F(AutosaveTest, ABurstOfChangesIsOneSave) {
  for (int i = 0; i < 100; ++i) Profile().Title("t" + std::to_string(i));
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "t99");
  dispatcher.RunFor(std::chrono::seconds(10));
  EXPECT_EQ(saver->SavesWritten(), 1u);  // nothing changed since
}

// The cases run in order on one model and build on each other: "the added profile edited" needs
// the profile appended just before it, and the sizes of 2 count the entry from SetUp. Keep the
// order when adding a case.
TEST_F(AutosaveTest, EveryKindOfStoredChangeIsSaved) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(const boost::json::value&)> saved;
  };
  const Case cases[] = {
      {"a setting switched", [] { mytool.mdWiewMode->Dssx(true); },
       [](const boost::json::value& d) { return d.at("dWiewMode").at("Dssx").as_bool(); }},
      {"a proxy fetched", [this] { Profile().Dlid("1.2.3.4|80| | "); },
       [](const boost::json::value& d) { return d.at("web2").at(0).at("Dlid").as_string() == "1.2.3.4|80| | "; }},
      {"a cookie set added",
       [] { mytool.mdWiewMode->CKItems()->Append(DlistHstring::Make("new", 0, "[{}]")); },
       [](const boost::json::value& d) { return d.at("ck").as_array().size() == 2; }},
      {"a cookie set renamed", [] { mytool.mdWiewMode->CKItems()->GetAt(0)->Name("renamed"); },
       [](const boost::json::value& d) { return d.at("ck").at(0).at("Name").as_string() == "renamed"; }},
      {"a favourite added", [] { mytool.mdWiewMode->SCItems()->Append(DlistHstring::Make("fav", 0, "text")); },
       [](const boost::json::value& d) { return d.at("sc").as_array().size() == 1; }},
      {"a profile added",
       [] { mytool.mdWiewMode->Items()->Append(std::make_shared<EdgeControlModel>()); },
       [](const boost::json::value& d) { return d.at("web2").as_array().size() == 2; }},
      {"the added profile edited", [] { mytool.mdWiewMode->Items()->GetAt(1)->Title("second"); },
       [](const boost::json::value& d) { return d.at("web2").at(1).at("Title").as_string() == "second"; }},
      {"a chosen item of a profile", [this] { Profile().Sq(DlistHstring::Make("Asia/Tokyo", 3, "ja-JP", "9")); },
       [](const boost::json::value& d) { return d.at("web2").at(0).at("Sq").as_string() == "Asia/Tokyo"; }},
  };
  std::size_t saves = 0;
  for (const auto& c : cases) {
    c.change();
    dispatcher.RunFor(std::chrono::seconds(1));
    // The expected total goes up by one per case, from 1 to 8. It rises even when the check fails,
    // so one missed save makes the later cases fail too; the first case reported is the one to
    // look at.
    EXPECT_EQ(saver->SavesWritten(), ++saves) << c.what;
    EXPECT_TRUE(c.saved(Saved())) << c.what;
  }
}

// A change notification alone is not enough for a save: the title goes from "first" to "x" and
// back within one wait, and the resulting document equals the starting one.
TEST_F(AutosaveTest, NoSaveWhenNothingStoredChanged) {
  Profile().IsOpen(true);   // runtime state only
  Profile().MsgC(1);        // an unread count
  Profile().Title("x");
  Profile().Title("first");  // and back: the document is what was there
  dispatcher.RunFor(std::chrono::seconds(5));
  EXPECT_EQ(saver->SavesWritten(), 0u);
  EXPECT_FALSE(fs::exists(app_dir / "d.d"));
}

TEST_F(AutosaveTest, NeverSavesAHalfAppliedLoad) {
  // A separate Tool produces the text, so the watched model sees nothing before FromJson runs.
  const std::string imported = [] {
    Tool other;
    other.mdWiewMode->Width(777);
    other.mdWiewMode->Sytss("imported.wav");
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("imported");
    other.mdWiewMode->Items(MakeVector<EdgeControlModel>({p}));
    return other.ToJson();
  }();
  // A nested loop while the load applies (a blocking box does that): time passes inside it.
  std::size_t saves_inside = 99;
  bool ran_inside = false;
  auto watch = mytool.mdWiewMode->OnPropertyChanged([&](const std::string& name) {
    if (name != "Width" || ran_inside) return;
    ran_inside = true;
    // Three seconds is three times the save delay, spent while FromJson is still on the stack. A
    // saver that went by the clock alone would write the mixed state here.
    dispatcher.RunFor(std::chrono::seconds(3));
    saves_inside = saver->SavesWritten();
  });
  ASSERT_TRUE(mytool.FromJson(imported, false));
  ASSERT_TRUE(ran_inside);
  // saves_inside starts at 99, so a 0 can only come from the handler.
  EXPECT_EQ(saves_inside, 0u);
  EXPECT_FALSE(fs::exists(app_dir / "d.d"));
  // The save is put off, not dropped: one second after the load has finished, the whole imported
  // document is written once.
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(ReadBytes(app_dir / "d.d"), mytool.ToJson());
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "imported");
  EXPECT_EQ(Saved().at("dWiewMode").at("Sytss").as_string(), "imported.wav");
}

// The folder in this path does not exist, so the write fails and SavesWritten, which counts
// successful saves only, stays at 0. The path is corrected after the saver was built and still
// takes effect, so it is read from mytool at save time.
TEST_F(AutosaveTest, AFailedSaveIsTriedAgainWithTheNextChange) {
  mytool.DataFile = (app_dir / "missing-folder/d.d").string();
  Profile().Title("a");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 0u);
  mytool.DataFile = (app_dir / "d.d").string();
  Profile().Title("b");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "b");
}

// Destroying the saver drops a pending save; it does not flush it. An edit made less than a second
// before is therefore not on disk through the saver.
TEST_F(AutosaveTest, NothingRunsOnceTheSaverIsGone) {
  Profile().Title("late");
  saver.reset();
  dispatcher.RunFor(std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(app_dir / "d.d"));
}

namespace {

// A data file's text with `count` profiles, titled "p0", "p1", ...
std::string DocumentWithProfiles(std::size_t count) {
  Tool other;
  std::vector<EdgeControlModelPtr> profiles;
  for (std::size_t i = 0; i < count; ++i) {
    profiles.push_back(std::make_shared<EdgeControlModel>());
    profiles.back()->Title("p" + std::to_string(i));
  }
  other.mdWiewMode->Items(MakeVector<EdgeControlModel>(std::move(profiles)));
  // Two cookie sets and no favourites: the "+ 2" in the watch counts of the tests below depends on
  // this.
  other.mdWiewMode->CKItems(MakeVector<DlistHstring>({DlistHstring::Make("a", 0, "[]"), DlistHstring::Make("b")}));
  return other.ToJson();
}

}  // namespace

TEST_F(AutosaveTest, AnImportOfManyProfilesAddsNoWatchPerProfileAndOneEditIsOneSave) {
  constexpr std::size_t kCount = 1000;
  const std::string text = DocumentWithProfiles(kCount);
  const std::size_t before = saver->WatchesMade();
  ASSERT_TRUE(mytool.FromJson(text, false));
  // One watch per cookie set (no favourites), none per profile: the saver hears every profile
  // through one model-wide list.
  EXPECT_EQ(saver->WatchesMade() - before, 2u);
  const auto& items = *mytool.mdWiewMode->Items();
  ASSERT_EQ(items.Size(), kCount);
  for (const auto& p : items) ASSERT_EQ(p->HandlerCount(), 0u) << p->Title();
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 1u);

  items.GetAt(kCount / 2)->Title("edited");
  EXPECT_EQ(dispatcher.PendingCount(), 1u);  // one wait for the save
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 2u);
  EXPECT_EQ(Saved().at("web2").at(kCount / 2).at("Title").as_string(), "edited");
  EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_F(AutosaveTest, TheStartUpLoadIsWatchedWithoutAHandlerOnEachProfile) {
  constexpr std::size_t kCount = 500;
  saver.reset();
  ZorvWeb::testing::WriteBytes(app_dir / "d.d", DocumentWithProfiles(kCount));
  mytool.Init();
  ASSERT_EQ(mytool.mdWiewMode->Items()->Size(), kCount);
  saver = std::make_unique<DataAutosave>(dispatcher, mytool);
  EXPECT_EQ(saver->WatchesMade(), 2u);
  // Nobody keeps a handler on a profile, neither the model nor the saver.
  for (const auto& p : *mytool.mdWiewMode->Items()) ASSERT_EQ(p->HandlerCount(), 0u) << p->Title();

  dispatcher.RunFor(std::chrono::seconds(5));
  EXPECT_EQ(saver->SavesWritten(), 0u);  // loading is not a change
  mytool.mdWiewMode->Items()->GetAt(kCount - 1)->Url("https://last/");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(Saved().at("web2").at(kCount - 1).at("Url").as_string(), "https://last/");
}

TEST_F(AutosaveTest, ARemovedOrReplacedProfileIsNoLongerWatched) {
  auto& items = *mytool.mdWiewMode->Items();
  const auto first = items.GetAt(0);
  items.Append(std::make_shared<EdgeControlModel>());
  const auto second = items.GetAt(1);
  items.SetAt(1, std::make_shared<EdgeControlModel>());
  items.RemoveAt(0);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 1u);

  first->Title("gone");
  second->Title("gone too");
  EXPECT_EQ(dispatcher.PendingCount(), 0u);
  items.GetAt(0)->Title("kept");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(saver->SavesWritten(), 2u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "kept");

  // A profile whose Index is not its position is still one of the list's, and one that left
  // after that is not.
  auto moved = std::make_shared<EdgeControlModel>();
  moved->Index(7);
  items.InsertAt(0, moved);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 3u);
  moved->Title("moved");
  EXPECT_EQ(dispatcher.PendingCount(), 1u);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 4u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Title").as_string(), "moved");
  items.RemoveAt(0);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 5u);
  moved->Title("moved away");
  EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST_F(AutosaveTest, AWriteThroughAnEntryMadeAfterTheLoadIsSaved) {
  saver.reset();
  ZorvWeb::testing::WriteBytes(app_dir / "d.d", DocumentWithProfiles(3));
  mytool.Init();
  saver = std::make_unique<DataAutosave>(dispatcher, mytool);
  const auto& items = *mytool.mdWiewMode->Items();
  // The entry objects are made only now, after the saver began to watch.
  const auto sq = items.GetAt(2)->Sq();
  const auto zt = items.GetAt(0)->Zt();
  dispatcher.RunFor(std::chrono::seconds(5));
  EXPECT_EQ(saver->SavesWritten(), 0u);  // reading is not a change

  sq->Name("Asia/Tokyo");
  EXPECT_EQ(dispatcher.PendingCount(), 1u);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 1u);
  EXPECT_EQ(Saved().at("web2").at(2).at("Sq").as_string(), "Asia/Tokyo");
  zt->Index(6);  // an Index raises no name, yet is saved
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 2u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Ztindex").as_string(), "6");

  // A profile no longer in the list, and an own Zt replaced by another, schedule nothing.
  const auto removed = items.GetAt(1);
  const auto removed_sq = removed->Sq();
  mytool.mdWiewMode->Items()->RemoveAt(1);
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 3u);
  removed_sq->Name("gone");
  items.GetAt(0)->Zt(DlistHstring::Make("KaiTi", 2));
  dispatcher.RunFor(std::chrono::seconds(1));
  ASSERT_EQ(saver->SavesWritten(), 4u);
  zt->Name("replaced");
  EXPECT_EQ(dispatcher.PendingCount(), 0u);
  EXPECT_EQ(Saved().at("web2").at(0).at("Zt").as_string(), "KaiTi");
}

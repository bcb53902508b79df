/*
 * Checks what DWiewMode, DlistHstring and Jctext store and which property names they raise, since
 * a stored value and a raised name don't always go together. A test sets its starting values,
 * attaches a Recorder so that those are not counted, makes its calls and compares the names taken.
 * The time stamp test first installs a FakeModelEnvironment, whose clock it moves by hand. List
 * tests also tell setters that copy into an existing list from setters that keep the given one.
 */
#include "model/dwiew_mode.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_model_environment.h"

using namespace ZorvWeb;
using ZorvWeb::testing::FakeModelEnvironment;
using ZorvWeb::testing::Recorder;
using Names = std::vector<std::string>;

namespace {

// The count is built by repeated calls because MsgC(1) adds one, while other values reset it:
// Profile(2) calls it twice, and MsgC(2) would leave zero.
EdgeControlModelPtr Profile(int unread, bool shown = false) {
  auto p = std::make_shared<EdgeControlModel>();
  for (int i = 0; i < unread; ++i) p->MsgC(1);
  p->IsE(shown);
  return p;
}

}  // namespace

// One row of the table: `start` is applied first, then `value`; `stored` and `raised` are what
// must follow. Getter and setter share an overloaded name, so each is wrapped in a lambda.
struct ThresholdCase {
  const char* name;
  std::function<void(DWiewMode&, int)> set;
  std::function<int(const DWiewMode&)> get;
  int start, value, stored;
  Names raised;
};

// The limits differ by one: Dssxc accepts 10, Dssxipc only 11. The new value is compared with the
// stored one before the limit counts, so 3 on a stored 60 leaves 60 but still raises, and a bound
// control can read the kept value again.
TEST(DWiewMode, ThresholdSettersStoreOnlyLargeValuesButRaiseEveryDifference) {
  const ThresholdCase cases[] = {
      {"Dssxc 5 on 0", [](DWiewMode& m, int v) { m.Dssxc(v); }, [](const DWiewMode& m) { return m.Dssxc(); }, 0, 5,
       0, {"Dssxc"}},
      {"Dssxc 10", [](DWiewMode& m, int v) { m.Dssxc(v); }, [](const DWiewMode& m) { return m.Dssxc(); }, 0, 10, 10,
       {"Dssxc"}},
      {"Dssxc same", [](DWiewMode& m, int v) { m.Dssxc(v); }, [](const DWiewMode& m) { return m.Dssxc(); }, 10, 10,
       10, {}},
      {"Dssxipc 10", [](DWiewMode& m, int v) { m.Dssxipc(v); }, [](const DWiewMode& m) { return m.Dssxipc(); }, 0,
       10, 0, {"Dssxipc"}},
      {"Dssxipc 11", [](DWiewMode& m, int v) { m.Dssxipc(v); }, [](const DWiewMode& m) { return m.Dssxipc(); }, 0,
       11, 11, {"Dssxipc"}},
      {"Dssxipc keeps old", [](DWiewMode& m, int v) { m.Dssxipc(v); },
       [](const DWiewMode& m) { return m.Dssxipc(); }, 60, 3, 60, {"Dssxipc"}},
  };
  for (const auto& c : cases) {
    DWiewMode m;
    // A new model already holds 0, so a zero start needs no call. Other starts must pass the
    // setter's limit themselves, or they would not be stored.
    if (c.start) c.set(m, c.start);
    Recorder r(m);
    c.set(m, c.value);
    EXPECT_EQ(c.get(m), c.stored) << c.name;
    EXPECT_EQ(r.Take(), c.raised) << c.name;
  }
}

TEST(DWiewMode, ProxyRefreshSwitchStampsTheTimeWithoutRaisingIt) {
  // Installed before the switch is used, because the stamp is taken from its UnixSeconds().
  FakeModelEnvironment env;
  DWiewMode m;
  Recorder r(m);
  env.now = 1'800'000'123;
  m.Dssxip(true);
  EXPECT_EQ(m.Dssxipd(), 1'800'000'123);
  env.now = 1'800'000'200;
  m.Dssxip(false);
  EXPECT_EQ(m.Dssxipd(), 1'800'000'200);
  m.Dssxip(false);  // unchanged: no stamp
  env.now = 5'000'000'000;  // past 2038: cut to 32 bits
  m.Dssxip(true);
  // 5,000,000,000 less 2^32 (4,294,967,296) leaves 705,032,704, which fits a signed 32-bit value.
  EXPECT_EQ(m.Dssxipd(), static_cast<std::int32_t>(static_cast<std::uint32_t>(5'000'000'000LL)));
  // Four calls give three names because one changed nothing. Dssxipd is missing although it was
  // rewritten, so a listener has to read it when Dssxip is raised.
  EXPECT_EQ(r.Take(), (Names{"Dssxip", "Dssxip", "Dssxip"}));
}

TEST(DWiewMode, PlainSettersRaiseOnlyOnChange) {
  DWiewMode m;
  Recorder r(m);
  m.Chromeadd("msedge");
  m.Chromeadd("msedge");
  m.Width(300);
  m.Syts(true);
  m.Syts(true);
  EXPECT_EQ(r.Take(), (Names{"Chromeadd", "Width", "Syts"}));
}

TEST(DWiewMode, MsgCReadSumsTheProfilesCounts) {
  DWiewMode m;
  EXPECT_EQ(m.MsgC(), "您有新消息（0）");
  m.Items(MakeVector<EdgeControlModel>({Profile(2), Profile(0), Profile(1)}));
  EXPECT_EQ(m.MsgC(), "您有新消息（3）");
  EXPECT_EQ(m.MsgTotal(), 3);
}

TEST(DWiewMode, MsgCSetterOnlyRaises) {
  DWiewMode m;
  m.Items(MakeVector<EdgeControlModel>({Profile(1)}));
  const std::string before = m.MsgC();
  Recorder r(m);
  // Equal or different, the text is not stored: reading MsgC builds it from the profiles' counts.
  // The setter serves only to announce that it should be read again.
  m.MsgC(before);
  m.MsgC("anything");
  EXPECT_EQ(r.Take(), (Names{"MsgC", "MsgC"}));
  EXPECT_EQ(m.MsgC(), before);
}

TEST(DWiewMode, MsgTotalFollowsCountsWithoutAnyReadOfMsgC) {
  DWiewMode m;
  auto a = Profile(0), b = Profile(2);
  m.Items(MakeVector<EdgeControlModel>({a, b}));
  EXPECT_EQ(m.MsgTotal(), 2);
  // Adds one to a's count, so the total goes from 2 to 3. Setting b to 0 next resets its 2 and
  // leaves 1.
  a->MsgC(1);
  EXPECT_EQ(m.MsgTotal(), 3);
  b->MsgC(0);
  EXPECT_EQ(m.MsgTotal(), 1);
  m.Items()->Append(Profile(4));
  EXPECT_EQ(m.MsgTotal(), 5);
  // Index 0 is `a` with a count of 1, so the total drops from 5 to 4. From here on its changes
  // must not reach the model.
  m.Items()->RemoveAt(0);
  EXPECT_EQ(m.MsgTotal(), 4);
  a->MsgC(1);  // no longer in the list
  EXPECT_EQ(m.MsgTotal(), 4);
  m.Items(MakeVector<EdgeControlModel>());
  EXPECT_EQ(m.MsgTotal(), 0);
}

TEST(DWiewMode, ItemsEIgnoresAListAndRebuildsOnNull) {
  DWiewMode m;
  auto a = Profile(0, true), b = Profile(0, false), c = Profile(0, true);
  m.Items(MakeVector<EdgeControlModel>({a, b, c}));
  Recorder r(m);
  m.ItemsE(MakeVector<EdgeControlModel>({b}));
  EXPECT_TRUE(m.ItemsE()->Empty());
  EXPECT_TRUE(r.Take().empty());
  // Null is the signal to rebuild: the profiles in Items with IsE set are taken over in their
  // order, here a and c.
  m.ItemsE(nullptr);
  ASSERT_EQ(m.ItemsE()->Size(), 2u);
  EXPECT_EQ(m.ItemsE()->GetAt(0), a);
  EXPECT_EQ(m.ItemsE()->GetAt(1), c);
  EXPECT_EQ(r.Take(), Names{"ItemsE"});
}

TEST(DWiewMode, CopyingListsKeepTheirObjectReplacingListsTakeTheGivenOne) {
  DWiewMode m;
  const auto* ck = m.CKItems().get();
  int resets = 0;
  // The listener sits on the original list object, so it hears the copy below only if that object
  // is kept. The comparison adds 1 for a Reset and 0 for other changes.
  auto conn = m.CKItems()->OnVectorChanged([&](VectorChange c, std::size_t) { resets += c == VectorChange::Reset; });
  Recorder r(m);
  auto given = MakeVector<DlistHstring>({DlistHstring::Make("set1"), DlistHstring::Make("set2")});
  m.CKItems(given);
  EXPECT_EQ(m.CKItems().get(), ck);
  ASSERT_EQ(m.CKItems()->Size(), 2u);
  EXPECT_EQ(m.CKItems()->GetAt(1)->Name(), "set2");
  // The copy arrives as a single Reset, not as one change for each element.
  EXPECT_EQ(resets, 1);
  m.CKItems(m.CKItems());  // the same object: nothing
  auto sets = MakeVector<Jctext>();
  m.JctextItems(sets);
  EXPECT_EQ(m.JctextItems(), sets);
  m.JctextItems(sets);
  EXPECT_EQ(r.Take(), (Names{"CKItems", "JctextItems"}));
}

TEST(DlistHstring, IndexNeverRaisesTextsRaiseOnChange) {
  DlistHstring d;
  Recorder r(d);
  d.Index(3);
  d.Index(3);
  d.Index2("8");
  d.Index2("8");
  d.Name("a");
  d.Name2("b");
  EXPECT_EQ(d.Index(), 3);
  EXPECT_EQ(r.Take(), (Names{"Index2", "Name", "Name2"}));
}

TEST(Jctext, CloneCopiesEveryTextIntoANewObject) {
  Jctext j;
  j.JSName("n");
  j.JSall("p");
  j.JSall1("1");
  j.JSall2("2");
  j.JSall3("3");
  j.JSall4("4");
  j.JSall5("5");
  auto c = j.Clone();
  // Changed after the clone was made, so the "3" expected below shows that the clone holds its own
  // text.
  j.JSall3("changed");
  EXPECT_EQ((std::vector<std::string>{c->JSName(), c->JSall(), c->JSall1(), c->JSall2(), c->JSall3(), c->JSall4(),
                                      c->JSall5()}),
            (std::vector<std::string>{"n", "p", "1", "2", "3", "4", "5"}));
}

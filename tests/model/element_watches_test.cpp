// One connection per element, whatever the list goes through.

#include "model/element_watches.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/dlist_hstring.h"

using namespace ZorvWeb;

namespace {

using Entry = DlistHstringPtr;

Entry Make(const std::string& name) { return DlistHstring::Make(name); }

struct Rig {
  VectorPtr<DlistHstring> list = MakeVector<DlistHstring>();
  ElementWatches<DlistHstring> watches;
  std::vector<std::string> seen;  // property names raised by watched elements
  std::size_t list_changes = 0;

  void Start() {
    watches.Watch(
        list, [this](const std::string& property) { seen.push_back(property); },
        [this](VectorChange, std::size_t) { ++list_changes; });
  }

  // Every element in the list has exactly one handler, and a change to it arrives once.
  void ExpectEachWatchedOnce(const char* what) {
    for (std::size_t i = 0; i < list->Size(); ++i) {
      const auto& e = list->GetAt(i);
      EXPECT_EQ(e->HandlerCount(), 1u) << what << ", element " << i;
      seen.clear();
      e->Name2(e->Name2() + "+");
      EXPECT_EQ(seen, (std::vector<std::string>{"Name2"})) << what << ", element " << i;
    }
    seen.clear();
  }
};

}  // namespace

TEST(ElementWatches, AListFilledOneByOneCostsOneConnectionPerElement) {
  Rig rig;
  rig.Start();
  constexpr std::size_t kCount = 2000;
  for (std::size_t i = 0; i < kCount; ++i) rig.list->Append(Make("e" + std::to_string(i)));
  // Re-watching the whole list on each change would have made kCount * (kCount + 1) / 2.
  EXPECT_EQ(rig.watches.ConnectionsMade(), kCount);
  EXPECT_EQ(rig.list_changes, kCount);
  rig.ExpectEachWatchedOnce("after the fill");
}

TEST(ElementWatches, FollowsEveryKindOfListChange) {
  struct Case {
    const char* what;
    std::function<void(ObservableVector<DlistHstring>&)> change;
    std::size_t connections;  // made by the change
  };
  const Case cases[] = {
      {"append", [](auto& l) { l.Append(Make("x")); }, 1},
      {"insert at the front", [](auto& l) { l.InsertAt(0, Make("x")); }, 1},
      {"insert in the middle", [](auto& l) { l.InsertAt(2, Make("x")); }, 1},
      {"remove the first", [](auto& l) { l.RemoveAt(0); }, 0},
      {"remove the last", [](auto& l) { l.RemoveAt(l.Size() - 1); }, 0},
      {"replace one", [](auto& l) { l.SetAt(1, Make("x")); }, 1},
      {"set the same element again", [](auto& l) { l.SetAt(1, l.GetAt(1)); }, 0},
      {"clear", [](auto& l) { l.Clear(); }, 0},
      {"copy another list in",
       [](auto& l) {
         const auto other = MakeVector<DlistHstring>({Make("p"), Make("q")});
         CopyInto(l, other.get());
       },
       2},
  };
  for (const auto& c : cases) {
    Rig rig;
    std::vector<Entry> before = {Make("a"), Make("b"), Make("c"), Make("d")};
    for (const auto& e : before) rig.list->Append(e);
    rig.Start();
    const std::size_t made = rig.watches.ConnectionsMade();
    c.change(*rig.list);
    EXPECT_EQ(rig.watches.ConnectionsMade() - made, c.connections) << c.what;
    rig.ExpectEachWatchedOnce(c.what);
    // Elements that left the list are let go.
    for (const auto& e : before) {
      if (rig.list->IndexOf(e.get()) < 0) {
        EXPECT_EQ(e->HandlerCount(), 0u) << c.what;
      }
    }
  }
}

TEST(ElementWatches, AChangeMadeInsideAnotherListHandlerIsFollowedToo) {
  Rig rig;
  for (const char* n : {"a", "b"}) rig.list->Append(Make(n));
  // Connected first, so it runs before the watches see the change that triggered it, and its
  // own change reaches them first.
  bool added = false;
  auto early = rig.list->OnVectorChanged([&](VectorChange change, std::size_t) {
    if (change != VectorChange::Inserted || added) return;
    added = true;
    rig.list->InsertAt(0, Make("nested"));
    rig.list->RemoveAt(rig.list->Size() - 1);
    rig.list->Append(Make("tail"));
  });
  rig.Start();
  rig.list->InsertAt(1, Make("outer"));
  ASSERT_TRUE(added);
  ASSERT_EQ(rig.list->Size(), 4u);
  rig.ExpectEachWatchedOnce("after the nested changes");
}

TEST(ElementWatches, StoppingOrWatchingAnotherListLetsEverythingGo) {
  Rig rig;
  const auto a = Make("a");
  rig.list->Append(a);
  rig.Start();
  ASSERT_EQ(a->HandlerCount(), 1u);

  const auto other = MakeVector<DlistHstring>({Make("b")});
  rig.watches.Watch(other, [&](const std::string& n) { rig.seen.push_back(n); });
  EXPECT_EQ(a->HandlerCount(), 0u);
  EXPECT_EQ(other->GetAt(0)->HandlerCount(), 1u);
  rig.list->Append(Make("c"));  // the old list is no longer followed
  EXPECT_EQ(rig.list->GetAt(1)->HandlerCount(), 0u);

  rig.watches.Stop();
  EXPECT_EQ(other->GetAt(0)->HandlerCount(), 0u);
  other->Append(Make("d"));
  EXPECT_EQ(other->GetAt(1)->HandlerCount(), 0u);
  EXPECT_TRUE(rig.seen.empty());
}

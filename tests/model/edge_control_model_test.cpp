#include "model/edge_control_model.h"

#include <gtest/gtest.h>

#include "fake_model_environment.h"
#include "model/dwiew_mode.h"

using namespace ZorvWeb;
using ZorvWeb::testing::FakeModelEnvironment;
using ZorvWeb::testing::Recorder;
using Names = std::vector<std::string>;

TEST(EdgeControlModel, ANewRecordReadsItsDerivedValues) {
  EdgeControlModel p;
  EXPECT_EQ(p.IndexS(), 1);
  EXPECT_EQ(p.Path(), "1");
  Recorder r(p);
  EXPECT_EQ(p.JSName(), "没有脚本");
  EXPECT_TRUE(r.Take().empty());  // the stored default is not raised
  EXPECT_EQ(p.MColor(), kTransparent);
  for (const auto* entry : {&p.Pt(), &p.Sq(), &p.Yy(), &p.Zt(), &p.DlT(), &p.Ck()}) ASSERT_NE(*entry, nullptr);
  EXPECT_NE(p.Pt(), p.Sq());
}

// The setter has no lasting effect: the text is derived from Index, so 4 reads as "5".
TEST(EdgeControlModel, PathAlwaysReadsIndexPlusOne) {
  EdgeControlModel p;
  p.Path("77");
  EXPECT_EQ(p.Path(), "1");
  p.Index(4);
  EXPECT_EQ(p.Path(), "5");
}

TEST(EdgeControlModel, IndexRaisesBothNamesEveryTime) {
  EdgeControlModel p;
  Recorder r(p);
  // A new record already has index 0, yet this call raises too: the setter does not compare.
  // IndexS follows because it is derived from Index.
  p.Index(0);
  p.Index(2);
  EXPECT_EQ(r.Take(), (Names{"Index", "IndexS", "Index", "IndexS"}));
  EXPECT_EQ(p.IndexS(), 3);
}

// The argument is a command and not a count: 1 adds one, other values set zero. So 1, 1, 3 reads
// 1, 2, 0.
TEST(EdgeControlModel, MsgCCountsOnesAndResetsOnAnythingElse) {
  struct Step {
    int set, expect;
  };
  const Step steps[] = {{1, 1}, {1, 2}, {3, 0}, {1, 1}, {0, 0}, {0, 0}, {-1, 0}};
  EdgeControlModel p;
  Recorder r(p);
  for (const auto& s : steps) {
    p.MsgC(s.set);
    EXPECT_EQ(p.MsgC(), s.expect) << "after setting " << s.set;
  }
  // Seven steps give seven raises, including the second 0, which changes nothing.
  EXPECT_EQ(r.Take().size(), std::size(steps));
}

TEST(EdgeControlModel, PtFillsAnEmptyUserAgentFromTheDefaults) {
  FakeModelEnvironment env;
  env.user_agents = {"ua0", "ua1", "ua2", "ua3", "ua4", "ua5"};
  // The entry's index, 4, selects the default user agent at that position, "ua4".
  auto entry = DlistHstring::Make("Android", 4);

  EdgeControlModel empty;
  Recorder r(empty);
  empty.Pt(entry);
  EXPECT_EQ(empty.Ua(), "ua4");
  // Ua is raised after Pt, and only because it was empty and got filled.
  EXPECT_EQ(r.Take(), (Names{"Pt", "Ua"}));
  EXPECT_NE(empty.Pt(), entry);  // the profile keeps its own entry
  EXPECT_EQ(empty.Pt()->Name(), "Android");

  EdgeControlModel with_ua;
  with_ua.Ua("mine");
  with_ua.Pt(entry);
  EXPECT_EQ(with_ua.Ua(), "mine");

  EdgeControlModel outside;
  // Index 9 lies past the six defaults, so nothing is filled in and Ua stays empty.
  outside.Pt(DlistHstring::Make("x", 9));
  EXPECT_EQ(outside.Ua(), "");
}

TEST(EdgeControlModel, CopiedChoicesAreNotSharedWithTheList) {
  EdgeControlModel p;
  auto row = DlistHstring::Make("Asia/Shanghai", 3, "zh-CN", "8");
  p.Sq(row);
  // Changed after the set: a shared entry would show the new name in the profile as well.
  row->Name("changed");
  EXPECT_EQ(p.Sq()->Name(), "Asia/Shanghai");
  EXPECT_EQ(p.Sq()->Name2(), "zh-CN");
  EXPECT_EQ(p.Sq()->Index(), 3);
  EXPECT_EQ(p.Sq()->Index2(), "8");

  // Yy, DlT copy Name and Index only.
  auto lang = DlistHstring::Make("en", 2, "ignored", "ignored");
  p.Yy(lang);
  EXPECT_EQ(p.Yy()->Name2(), "");
  Recorder r(p);
  p.Yy(p.Yy());     // its own entry: nothing
  p.Yy(nullptr);    // null: nothing
  EXPECT_TRUE(r.Take().empty());
}

TEST(EdgeControlModel, ReplacingChoicesZtIgnoresNullCkAcceptsIt) {
  EdgeControlModel p;
  Recorder r(p);
  // Kept to show that a null leaves the very same entry in place, not merely an equal one.
  const auto zt = p.Zt();
  p.Zt(nullptr);
  EXPECT_EQ(p.Zt(), zt);
  auto font = DlistHstring::Make("SimSun", 1);
  p.Zt(font);
  EXPECT_EQ(p.Zt(), font);
  p.Ck(nullptr);
  EXPECT_EQ(p.Ck(), nullptr);
  // Already null, so nothing is raised and Ck appears once in the list below.
  p.Ck(nullptr);
  EXPECT_EQ(r.Take(), (Names{"Zt", "Ck"}));
}

TEST(EdgeControlModel, ImageSourceFollowsBrowserFamilyAndOpenState) {
  FakeModelEnvironment env;
  struct Case {
    bool edge, open;
    const char* icon;
  };
  // The fake's icons are ordered by slot: open comes before closed, and the Edge pair follows the
  // other two. A closed Edge therefore reads slot 3, "edgeh.png".
  const Case cases[] = {{false, true, "chromes.png"},
                        {false, false, "chromeh.png"},
                        {true, true, "edges.png"},
                        {true, false, "edgeh.png"}};
  for (const auto& c : cases) {
    env.is_edge = c.edge;
    EdgeControlModel p;
    p.IsOpen(c.open);
    EXPECT_EQ(p.ImageSource(), c.icon);
  }
  EdgeControlModel p;
  Recorder r(p);
  p.IsOpen(true);
  // The same state again raises nothing. The first call raises ImageSource as well, since the icon
  // depends on IsOpen.
  p.IsOpen(true);
  EXPECT_EQ(r.Take(), (Names{"IsOpen", "ImageSource"}));
}

TEST(EdgeControlModel, TileSizeComesFromTheViewModel) {
  FakeModelEnvironment env;
  env.view_model->Width(640);
  env.view_model->Height(480);
  EdgeControlModel p;
  Recorder r(p);
  // An ordinary width is neither stored nor raised. The -1 below asks for a refresh: both names
  // are raised, and reading them gives the view model's 640 and 480.
  p.Cwidth(300);
  EXPECT_TRUE(r.Take().empty());
  p.Cwidth(-1);
  EXPECT_EQ(r.Take(), (Names{"Cwidth", "Cheight"}));
  EXPECT_EQ(p.Cwidth(), 640);
  EXPECT_EQ(p.Cheight(), 480);
}

TEST(EdgeControlModel, ListsAreTheViewModelsOwnObjects) {
  FakeModelEnvironment env;
  EdgeControlModel p;
  EXPECT_EQ(p.SQItems(), env.view_model->SQItems());
  EXPECT_EQ(p.CKItems(), env.view_model->CKItems());
  EXPECT_EQ(p.DlTItems(), env.proxy_types);
  // Swapped after the profile was made. A list remembered from the old view model would fail the
  // next check.
  env.view_model = std::make_shared<DWiewMode>();  // read at the time of use
  EXPECT_EQ(p.PTItems(), env.view_model->PTItems());
}

TEST(EdgeControlModel, EachProfileHasItsOwnChoiceEntries) {
  EdgeControlModel a, b;
  const auto entries = [](EdgeControlModel& p) {
    return std::vector<DlistHstringPtr>{p.Sq(), p.Yy(), p.Pt(), p.DlT(), p.Zt(), p.Ck()};
  };
  const auto of_a = entries(a), of_b = entries(b);
  // Compares each entry of `a` with its other entries and with all of b's, so two properties
  // sharing one object would be found within a profile as well as between two.
  for (std::size_t i = 0; i < of_a.size(); ++i) {
    for (std::size_t j = 0; j < of_a.size(); ++j) {
      if (i != j) {
        EXPECT_NE(of_a[i], of_a[j]) << i << " " << j;
      }
      EXPECT_NE(of_a[i], of_b[j]) << i << " " << j;
    }
  }
  // Read again, they are the same objects; written through one, only that one changes.
  EXPECT_EQ(entries(a), of_a);
  a.Zt()->Name("x");
  a.Ck()->Name("y");
  a.Sq()->Name("z");
  for (const auto& e : of_b) EXPECT_EQ(e->Name(), "");
  EXPECT_EQ(a.Yy()->Name(), "");
  // An entry outlives the profile that made it.
  DlistHstringPtr kept;
  {
    // The inner block drops the last reference to the profile, so `kept` alone holds the entry
    // when it is read afterwards.
    auto p = std::make_shared<EdgeControlModel>();
    p->Pt(DlistHstring::Make("Windows", 2));
    kept = p->Pt();
  }
  EXPECT_EQ(kept->Name(), "Windows");
  EXPECT_EQ(kept->Index(), 2);
}

// Ck on a new profile reads as a real entry, so a null set before the first read must count as a
// choice and not as "nothing there yet", or the read would bring an entry back.
TEST(EdgeControlModel, CkSetToNullBeforeFirstReadStaysNull) {
  EdgeControlModel p;
  Recorder r(p);
  p.Ck(nullptr);
  EXPECT_EQ(p.Ck(), nullptr);
  p.Ck(nullptr);
  const auto zt = DlistHstring::Make("z");
  p.Zt(zt);
  EXPECT_EQ(p.Zt(), zt);
  EXPECT_EQ(r.Take(), (Names{"Ck", "Zt"}));
}

namespace {

EdgeControlModel::ChoiceValues StoredChoices() {
  return {.pt = "Android", .sq = "Asia/Shanghai", .sq2 = "zh-CN", .sq_index2 = "8", .yy = "zh", .zt = "SimSun",
          .dlt = "SOCKS5", .pt_index = 4, .sq_index = 2, .yy_index = 1, .zt_index = 3, .dlt_index = 1};
}

struct Read {
  std::string name;
  std::int32_t index;
  std::string name2, index2;
  bool operator==(const Read&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << r.name << "/" << r.index << "/" << r.name2 << "/" << r.index2;
}
Read Of(const EdgeControlModel::ChoiceView& v) {
  return {std::string(v.name), v.index, std::string(v.name2), std::string(v.index2)};
}
Read Of(const DlistHstringPtr& e) { return {e->Name().str(), e->Index(), e->Name2().str(), e->Index2().str()}; }

// The five saved entries, read without and with their objects.
std::vector<Read> Values(const EdgeControlModel& p) {
  return {Of(p.PtValue()), Of(p.SqValue()), Of(p.YyValue()), Of(p.ZtValue()), Of(p.DlTValue())};
}
std::vector<Read> Objects(const EdgeControlModel& p) {
  return {Of(p.Pt()), Of(p.Sq()), Of(p.Yy()), Of(p.Zt()), Of(p.DlT())};
}

}  // namespace

TEST(EdgeControlModel, LoadedChoicesReadTheSameBeforeAndAfterTheirEntriesExist) {
  const std::vector<Read> stored = {{"Android", 4, "", ""},
                                    {"Asia/Shanghai", 2, "zh-CN", "8"},
                                    {"zh", 1, "", ""},
                                    {"SimSun", 3, "", ""},
                                    {"SOCKS5", 1, "", ""}};
  EdgeControlModel p;
  Recorder r(p);
  p.LoadChoices(StoredChoices());
  EXPECT_TRUE(r.Take().empty());
  EXPECT_EQ(Values(p), stored);
  EXPECT_EQ(Objects(p), stored);
  EXPECT_EQ(Values(p), stored);
  // Written through an entry object, the value read without one follows.
  p.Sq()->Name("Asia/Tokyo");
  p.Zt()->Index(5);
  EXPECT_EQ(Of(p.SqValue()), (Read{"Asia/Tokyo", 2, "zh-CN", "8"}));
  EXPECT_EQ(Of(p.ZtValue()), (Read{"SimSun", 5, "", ""}));
  EXPECT_TRUE(r.Take().empty());  // an entry's own notices are not the profile's

  // Loading again into entries that exist goes through the setters, onto the same objects.
  const auto sq = p.Sq();
  p.LoadChoices(StoredChoices());
  EXPECT_EQ(p.Sq(), sq);
  EXPECT_EQ(Values(p), stored);
  EXPECT_EQ(r.Take(), (Names{"Pt", "Sq", "Yy", "Zt", "DlT"}));
}

TEST(EdgeControlModel, SettersBehaveTheSameBeforeAndAfterTheEntriesExist) {
  const auto choose = [](EdgeControlModel& p) {
    p.Pt(DlistHstring::Make("Windows", 1, "x", "y"));
    p.Sq(DlistHstring::Make("Europe/Paris", 6, "fr-FR", "1"));
    p.Yy(DlistHstring::Make("fr", 3, "x", "y"));
    p.DlT(DlistHstring::Make("HTTP", 2, "x", "y"));
    p.Pt(nullptr);
    p.Sq(nullptr);
  };
  for (const bool made_first : {false, true}) {
    SCOPED_TRACE(made_first ? "entries read first" : "entries not read");
    EdgeControlModel p;
    p.LoadChoices(StoredChoices());
    if (made_first) (void)p.Sq();
    Recorder r(p);
    choose(p);
    EXPECT_EQ(r.Take(), (Names{"Pt", "Sq", "Yy", "DlT"}));
    const std::vector<Read> chosen = {{"Windows", 1, "", ""},
                                      {"Europe/Paris", 6, "fr-FR", "1"},
                                      {"fr", 3, "", ""},
                                      {"SimSun", 3, "", ""},
                                      {"HTTP", 2, "", ""}};
    EXPECT_EQ(Values(p), chosen);
    EXPECT_EQ(Objects(p), chosen);
  }
}

TEST(EdgeControlModel, AZtStoredBeforeTheEntriesExistIsTheOneReadBack) {
  EdgeControlModel p;
  p.LoadChoices(StoredChoices());
  const auto font = DlistHstring::Make("KaiTi", 7);
  Recorder r(p);
  p.Zt(font);
  p.Zt(font);
  EXPECT_EQ(r.Take(), Names{"Zt"});
  EXPECT_EQ(Of(p.ZtValue()), (Read{"KaiTi", 7, "", ""}));
  EXPECT_EQ(Of(p.Sq()), (Read{"Asia/Shanghai", 2, "zh-CN", "8"}));
  EXPECT_EQ(p.Zt(), font);
  font->Name("FangSong");
  EXPECT_EQ(p.ZtValue().name, "FangSong");
}

TEST(EdgeControlModel, EveryProfileChangeReachesTheOneListForAllProfiles) {
  using Heard = std::vector<std::pair<const EdgeControlModel*, std::string>>;
  Heard heard;
  ScopedConnection c = EdgeControlModel::OnAnyProfileChanged(
      [&](const EdgeControlModel& p, std::string_view name) { heard.emplace_back(&p, std::string(name)); });
  auto p = std::make_shared<EdgeControlModel>();
  EdgeControlModel other;
  Recorder r(*p);
  p->Title("t");
  p->Title("t");  // unchanged: nothing anywhere
  other.IsE(true);
  p->Index(2);
  p->Sq(DlistHstring::Make("Asia/Tokyo"));
  EXPECT_EQ(heard, (Heard{{p.get(), "Title"}, {&other, "IsE"}, {p.get(), "Index"}, {p.get(), "IndexS"},
                          {p.get(), "Sq"}}));
  EXPECT_EQ(r.Take(), (Names{"Title", "Index", "IndexS", "Sq"}));

  // Making the entries writes nothing through them; a write through one is heard under the
  // entry's name, and the profile's own handlers hear nothing of it.
  heard.clear();
  p->LoadChoices(StoredChoices());
  const auto own = std::vector<DlistHstringPtr>{p->Pt(), p->Sq(), p->Yy(), p->Zt(), p->DlT()};
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(r.Take().empty());
  const char* names[] = {"Pt", "Sq", "Yy", "Zt", "DlT"};
  const std::function<void(DlistHstring&)> writes[] = {
      [](DlistHstring& e) { e.Name("n"); }, [](DlistHstring& e) { e.Index(42); },
      [](DlistHstring& e) { e.Name2("n2"); }, [](DlistHstring& e) { e.Index2("i2"); }};
  for (std::size_t i = 0; i < own.size(); ++i) {
    for (const auto& write : writes) {
      write(*own[i]);
      EXPECT_EQ(heard, (Heard{{p.get(), names[i]}}));
      heard.clear();
      write(*own[i]);  // the same value again stores nothing
      EXPECT_TRUE(heard.empty());
    }
  }
  EXPECT_TRUE(r.Take().empty());

  // A list's entry is nobody's; an own Zt replaced is no longer the profile's; an entry that
  // outlived its profile is nobody's.
  const auto listed = DlistHstring::Make("listed");
  p->Zt(listed);
  heard.clear();
  listed->Name("changed");
  own[3]->Name("old font");
  EXPECT_TRUE(heard.empty());
  p.reset();
  own[1]->Name("after the profile");
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(own[1]->Name(), "after the profile");
}

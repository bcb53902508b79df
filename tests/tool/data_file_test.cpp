#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ToolTest;
namespace json = boost::json;

namespace {

// A complete, valid document with one profile; tests edit it before loading.
json::object Settings() {
  // Integers are stored as texts ("Width":"800") and booleans as JSON booleans. The reader insists
  // on this: a bare 800 or a "true" in quotes makes the whole load fail.
  return json::parse(R"({"Chromeadd":"c","HttpSlist":"http://127.0.0.1/list","Dssx":true,"Dscl":true,
    "Dscls":"9","Dsclf":"30","Dssxip":true,"Dssxipd":"1234","Dssxipc":"60","Dssxc":"20","Width":"800",
    "Ccount":"3","Height":"600","Syts":true,"Sytss":"a.wav","Tcxx":false,"Kjqd":true,"Sygball":true})")
      .as_object();
}

json::object ProfileEntry() {
  // Some of these values do not survive a load: Index "7" and Path "99" are replaced by ones taken
  // from the position, and DRCK and DCCK come back empty. A test that compares written text must
  // therefore compare with an earlier ToJson, not with this entry.
  return json::parse(R"({"IsE":true,"IsWh":false,"IsRwl":true,"IsDev":false,"Title":"店铺","Url":"https://x/",
    "JSPath":"jp","JSString":"js","DRCK":"[1]","DCCK":"[2]","DCCKKEY":"a|b","Index":"7","Pt":"Android",
    "Ptindex":"4","Sq":"Asia/Shanghai","Sqindex":"2","Sq2":"zh-CN","Sqindex2":"8","Yy":"zh","Yyindex":"1",
    "Zt":"SimSun","Ztindex":"3","Issjzw":true,"Zsjzw":"42","IsGpu":true,"IsGpuInfo":false,"IsTimeZone":true,
    "IsWebrtc":false,"IsLang":true,"IsAudio":false,"IsFont":true,"IsT":false,"IsClientRects":true,"Dl":true,
    "DlT":"SOCKS5","DlTindex":"1","Dlid":"1.2.3.4|1080|u|p","Add":"add","Path":"99","Xxjc":true,"IsAi":false,
    "IsAifh":true,"IsAicl":true,"Xxjcid":"#chat","Cj":false,"Fy":true,"Cdp":"cdp","IsCdp":false,"Ua":"UA/1",
    "IsUa":true,"JSName":"套装"})")
      .as_object();
}

// All profiles are copies of one entry, so after a load they differ only in what comes from their
// position. Zero profiles gives an empty "web2" array, not a missing one.
json::object Document(std::size_t profiles = 1) {
  json::object root;
  root["dWiewMode"] = Settings();
  json::array web2;
  for (std::size_t i = 0; i < profiles; ++i) web2.push_back(ProfileEntry());
  root["web2"] = web2;
  root["ck"] = json::parse(R"([{"Name":"set","Name2":"[]"}])");
  root["sc"] = json::parse(R"([{"Name":"t","Index":"1","Name2":"aGk="}])");
  root["a2"] = json::parse(R"([{"k":"v"}])");
  return root;
}

// A Boost object keeps its members in the order they were inserted, and for parsed text that is
// the order in the text. This is what lets a test compare the writer's order.
std::vector<std::string> Keys(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

}  // namespace

// The order of members is fixed at each level, so a new stored property has to be added to these
// lists at the place where the writer puts it.
TEST_F(ToolTest, WriterUsesTheDocumentOrderAndTypes) {
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document()), true));
  const std::string text = mytool.ToJson();
  EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);  // compact (no value holds a blank)
  const json::object root = json::parse(text).as_object();
  EXPECT_EQ(Keys(root), (std::vector<std::string>{"dWiewMode", "web2", "ck", "sc", "a2"}));
  EXPECT_EQ(Keys(root.at("dWiewMode").as_object()),
            (std::vector<std::string>{"Chromeadd", "HttpSlist", "Dssx", "Dscl", "Dscls", "Dsclf", "Dssxip",
                                      "Dssxipd", "Dssxipc", "Dssxc", "Width", "Ccount", "Height", "Syts", "Sytss",
                                      "Tcxx", "Kjqd", "Sygball"}));
  const auto& profile = root.at("web2").as_array().at(0).as_object();
  EXPECT_EQ(Keys(profile),
            (std::vector<std::string>{
                "IsE",    "IsWh",      "IsRwl",   "IsDev",      "Title",      "Url",      "JSPath",  "JSString",
                "DRCK",   "DCCK",      "DCCKKEY", "Index",      "Pt",         "Ptindex",  "Sq",      "Sqindex",
                "Sq2",    "Sqindex2",  "Yy",      "Yyindex",    "Zt",         "Ztindex",  "Issjzw",  "Zsjzw",
                "IsGpu",  "IsGpuInfo", "IsTimeZone", "IsWebrtc", "IsLang",    "IsAudio",  "IsFont",  "IsT",
                "IsClientRects", "Dl", "DlT",     "DlTindex",   "Dlid",       "Add",      "Path",    "Xxjc",
                "IsAi",   "IsAifh",    "IsAicl",  "Xxjcid",     "Cj",         "Fy",       "Cdp",     "IsCdp",
                "Ua",     "IsUa",      "JSName"}));
  EXPECT_EQ(Keys(root.at("sc").as_array().at(0).as_object()), (std::vector<std::string>{"Name", "Index", "Name2"}));
  // No JSON number or null anywhere: integers are texts, booleans are booleans.
  EXPECT_EQ(profile.at("Index"), json::value("0"));
  // Path counts from one and Index from zero: the first profile gets "1" and "0", whatever the
  // text held ("99" and "7").
  EXPECT_EQ(profile.at("Path"), json::value("1"));
  EXPECT_EQ(profile.at("IsE"), json::value(true));
  EXPECT_EQ(root.at("dWiewMode").at("Dssxipd"), json::value("1234"));
}

TEST_F(ToolTest, RoundTripKeepsEveryStoredProperty) {
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document(3)), true));
  const std::string first = mytool.ToJson();
  auto& m = *mytool.mdWiewMode;
  // Neither change may show in the text after the import: MsgC is not stored at all, and DRCK is
  // emptied by loading.
  m.Items()->GetAt(1)->MsgC(1);
  m.Items()->GetAt(1)->DRCK("x");
  ASSERT_TRUE(mytool.FromJson(first, false));
  EXPECT_EQ(mytool.ToJson(), first);
  auto& p = *m.Items()->GetAt(2);
  EXPECT_EQ(p.Index(), 2);  // the position, not the stored 7
  EXPECT_EQ(p.Path(), "3");
  EXPECT_EQ(p.DRCK(), "");
  EXPECT_EQ(p.DCCK(), "");
  EXPECT_EQ(p.MsgC(), 0);
  // One chosen item is spread over four members of the profile: Sq, Sq2, Sqindex and Sqindex2.
  // Here Name2 comes from Sq2 and Index2 from Sqindex2, which stays a text.
  EXPECT_EQ(p.Sq()->Name2(), "zh-CN");
  EXPECT_EQ(p.Sq()->Index2(), "8");
  EXPECT_EQ(p.Ua(), "UA/1");
  EXPECT_EQ(p.JSName(), "套装");
  EXPECT_EQ(m.Dssxipd(), 1234);  // survives the stamp of the Dssxip setter
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ToolTest, ReadingTheEntriesOfALoadedProfileChangesNoByteOfTheFile) {
  const std::string text = json::serialize(Document(3));
  ASSERT_TRUE(mytool.FromJson(text, true));
  const std::string first = mytool.ToJson();
  // Read on one profile, on all, and written through with the values they hold.
  auto& items = *mytool.mdWiewMode->Items();
  (void)items.GetAt(0)->Zt();
  EXPECT_EQ(mytool.ToJson(), first);
  for (const auto& p : items) {
    for (const auto& e : {p->Pt(), p->Sq(), p->Yy(), p->Zt(), p->DlT(), p->Ck()}) ASSERT_NE(e, nullptr);
  }
  EXPECT_EQ(mytool.ToJson(), first);
  const auto& sq = items.GetAt(1)->Sq();
  sq->Name(sq->Name().str());
  sq->Index2(sq->Index2().str());
  EXPECT_EQ(mytool.ToJson(), first);
  // And a written entry is what the file then holds.
  sq->Name2("ja-JP");
  EXPECT_EQ(json::parse(mytool.ToJson()).at("web2").at(1).at("Sq2").as_string(), "ja-JP");
}

// An initial load makes a new view model object, so whatever was connected to the old one must be
// connected again. An import fills the same object, and connections to it remain.
TEST_F(ToolTest, InitialLoadReplacesTheViewModelImportKeepsIt) {
  const auto before = mytool.mdWiewMode;
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document()), true));
  EXPECT_NE(mytool.mdWiewMode, before);
  const auto loaded = mytool.mdWiewMode;
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document(2)), false));
  EXPECT_EQ(mytool.mdWiewMode, loaded);
  EXPECT_EQ(loaded->Items()->Size(), 2u);
}

// A missing member and an empty one are different things. Without "sc" the list gets one "Hello"
// entry, while an "sc" that is present but empty stays empty, so a user who deleted all favourites
// does not get the default back.
TEST_F(ToolTest, MissingOptionalMembersTakeTheirDefaults) {
  auto doc = Document();
  doc.erase("sc");
  doc.erase("a2");
  // A reference into doc, so the erasures below reach the text only because serialize runs after
  // them.
  auto& entry = doc["web2"].as_array()[0].as_object();
  entry.erase("JSName");
  entry.erase("IsAifh");
  entry.erase("DRCK");
  entry.erase("Index");
  ASSERT_TRUE(mytool.FromJson(json::serialize(doc), true));
  auto& m = *mytool.mdWiewMode;
  ASSERT_EQ(m.SCItems()->Size(), 1u);
  EXPECT_EQ(m.SCItems()->GetAt(0)->Name(), "Hello");
  EXPECT_EQ(m.SCItems()->GetAt(0)->Name2(), "Hello");
  EXPECT_EQ(m.SCItems()->GetAt(0)->Index(), 0);
  EXPECT_EQ(m.Items()->GetAt(0)->JSName(), "没有脚本");
  EXPECT_FALSE(m.Items()->GetAt(0)->IsAifh());

  doc["sc"] = json::array();
  ASSERT_TRUE(mytool.FromJson(json::serialize(doc), true));
  EXPECT_TRUE(mytool.mdWiewMode->SCItems()->Empty());
}

// An import changes only what its text brings. The first load sets Dssxc to 20 and the pair k to
// "v"; the second text has an unusable Dssxc and no "a2", and both values stay.
TEST_F(ToolTest, ImportKeepsOptionalSettingsAndPairsTheTextLacks) {
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document()), true));
  auto doc = Document();
  doc["dWiewMode"].as_object().erase("Dscl");
  doc["dWiewMode"].as_object()["Dssxc"] = "5";  // not above 9: the current value stays
  doc.erase("a2");
  mytool.mdWiewMode->Dscl(true);
  ASSERT_TRUE(mytool.FromJson(json::serialize(doc), false));
  EXPECT_TRUE(mytool.mdWiewMode->Dscl());
  EXPECT_EQ(mytool.mdWiewMode->Dssxc(), 20);
  EXPECT_EQ(mytool.A2.at("k"), "v");
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit, so "800abc" gives 800. There must be at least one digit right after the sign, which is
// why "- 1" fails. A value outside 32 bits fails the load; it is not clamped to the limit.
TEST_F(ToolTest, IntegerTextsReadLikeAStandardConversion) {
  struct Case {
    const char* text;
    bool ok;
    int width;
  };
  const Case cases[] = {{"800abc", true, 800}, {"  12", true, 12}, {"-5", true, -5}, {"+7", true, 7},
                        {"2147483647", true, 2147483647}, {"", false, 0}, {"abc", false, 0},
                        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"- 1", false, 0}};
  for (const auto& c : cases) {
    // A fresh Tool for each case, so that a width left by the one before cannot pass for a result.
    // It comes without the fixture's services, so they have to be set again before loading.
    mytool = Tool();
    mytool.services = {&dispatcher, &boxes, &picker, nullptr};
    auto doc = Document();
    doc["dWiewMode"].as_object()["Width"] = c.text;
    EXPECT_EQ(mytool.FromJson(json::serialize(doc), true), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mytool.mdWiewMode->Width(), c.width) << c.text;
    }
  }
}

TEST_F(ToolTest, AFailedLoadShowsTheMessageAndChangesNothing) {
  // The starting state has two profiles and width 800, the faulty texts three profiles and width
  // 999. Anything applied before the fault was found would therefore show in ToJson.
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document(2)), true));
  const auto model = mytool.mdWiewMode;
  const std::string before = mytool.ToJson();
  const auto pairs_before = mytool.A2;

  // Each entry spoils one thing in an otherwise valid document. Several sit behind good data, such
  // as the second profile or the second pair, so the reader has to check the whole text before it
  // applies any of it.
  std::vector<std::pair<std::string, std::function<void(json::object&)>>> faults = {
      {"width as a number", [](json::object& d) { d["dWiewMode"].as_object()["Width"] = 800; }},
      {"empty integer text", [](json::object& d) { d["dWiewMode"].as_object()["Height"] = ""; }},
      {"boolean as text", [](json::object& d) { d["dWiewMode"].as_object()["Dssx"] = "true"; }},
      {"null", [](json::object& d) { d["dWiewMode"].as_object()["Sytss"] = nullptr; }},
      {"missing required", [](json::object& d) { d["dWiewMode"].as_object().erase("Kjqd"); }},
      {"bad profile", [](json::object& d) { d["web2"].as_array()[1].as_object().erase("Url"); }},
      {"profile not object", [](json::object& d) { d["web2"].as_array()[1] = "x"; }},
      {"bad cookie set", [](json::object& d) { d["ck"].as_array()[0].as_object()["Name2"] = 1; }},
      {"bad favourite", [](json::object& d) { d["sc"].as_array()[0].as_object().erase("Index"); }},
      {"bad pair", [](json::object& d) { d["a2"] = json::parse(R"([{"n":"1"},{"m":2}])"); }},
      {"no dWiewMode", [](json::object& d) { d.erase("dWiewMode"); }},
  };
  for (auto& [name, fault] : faults) {
    auto doc = Document(3);
    doc["dWiewMode"].as_object()["Width"] = "999";  // would be visible if applied early
    fault(doc);
    for (bool initial : {true, false}) {
      // Cleared for each load, so that the single box expected below belongs to this one.
      boxes.Clear();
      EXPECT_FALSE(mytool.FromJson(json::serialize(doc), initial)) << name;
      ASSERT_EQ(boxes.Shown().size(), 1u) << name;
      EXPECT_EQ(boxes.Shown()[0].text, "导入失败！");
      EXPECT_EQ(boxes.Shown()[0].caption, "提示！");
      EXPECT_EQ(boxes.Shown()[0].flags, 16u);
      // Holds for the initial load as well: the new view model may take the old one's place only
      // after the whole text has been accepted.
      EXPECT_EQ(mytool.mdWiewMode, model) << name;
      EXPECT_EQ(mytool.ToJson(), before) << name;
      // In "bad pair" a valid {"n":"1"} comes before the wrong one. Finding n in A2 would mean
      // that pairs are merged while they are still being read.
      EXPECT_EQ(mytool.A2, pairs_before) << name;
    }
  }
}

TEST_F(ToolTest, TextsThatAreNotStrictJsonFail) {
  const std::string valid = json::serialize(Document());
  // The trailing comma is made by cutting off the last brace and adding ",}". The forty nested
  // arrays are well-formed JSON, but go beyond Boost's default depth of 32.
  const std::string bad[] = {
      "",
      "\xEF\xBB\xBF" + valid,                                  // a byte-order mark
      valid.substr(0, valid.size() - 1) + ",}",                // trailing comma
      "/*c*/" + valid,                                          // comment
      "[" + valid + "]",                                        // root not an object
      std::string(40, '[') + std::string(40, ']'),              // too deep
  };
  for (const auto& text : bad) {
    boxes.Clear();
    EXPECT_FALSE(mytool.FromJson(text, true)) << text.substr(0, 20);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"导入失败！"});
  }
}

TEST_F(ToolTest, BytesThatAreNotUtf8CostOnlyTheirOwnCharacters) {
  auto doc = Document(2);
  // Plain letters stand in until the document is serialized; the raw bytes are then put into the
  // finished text. The search includes the quotes, so "x" and "y" must not occur as a whole key or
  // value earlier in the document.
  doc["web2"].as_array()[0].as_object()["Title"] = "x";
  doc["ck"].as_array()[0].as_object()["Name"] = "y";
  std::string text = json::serialize(doc);
  // A GBK line and a cut-off sequence, as a proxy source or an old file may hand over.
  text.replace(text.find("\"x\""), 3, "\"\xB4\xED\xCE\xF3|80\"");
  text.replace(text.find("\"y\""), 3, "\"ab\xE4\xB8\"");
  ASSERT_TRUE(mytool.FromJson(text, true));
  EXPECT_TRUE(boxes.Shown().empty());
  const auto& m = *mytool.mdWiewMode;
  ASSERT_EQ(m.Items()->Size(), 2u);
  // One replacement character for each bad byte: the four GBK bytes give four, and the cut-off
  // sequence E4 B8 further down gives two, not one.
  EXPECT_EQ(m.Items()->GetAt(0)->Title(), "\uFFFD\uFFFD\uFFFD\uFFFD|80");
  EXPECT_EQ(m.Items()->GetAt(1)->Title(), "店铺");
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "1.2.3.4|1080|u|p");
  EXPECT_EQ(m.CKItems()->GetAt(0)->Name(), "ab\uFFFD\uFFFD");
  EXPECT_EQ(m.Width(), 800);
  EXPECT_TRUE(IsValidUtf8(mytool.ToJson()));
}

// Here the bad bytes enter through the setters and never pass the reader, so the writer itself has
// to replace them in values as well as in the keys of A2.
TEST_F(ToolTest, TheWriterNeverEmitsInvalidUtf8) {
  auto p = std::make_shared<EdgeControlModel>();
  // The literal is split because a hex escape takes every hex digit that follows: "\xFFb" would be
  // read as one escape.
  p->Title("a\xFF" "b");
  p->Dlid("1.2.3.4|80|\xD3\xC3\xBB\xA7|p");
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({p}));
  mytool.mdWiewMode->Sytss("\xC0\xAF.wav");
  mytool.mdWiewMode->CKItems(MakeVector<DlistHstring>({DlistHstring::Make("\xED\xA0\x80", 0, "[\x80]")}));
  mytool.A2["k\xF8"] = "v\xF0\x9F";
  const std::string text = mytool.ToJson();
  ASSERT_TRUE(IsValidUtf8(text));
  // Strict JSON, UTF-8 checked: what the reader of the next start accepts.
  boost::system::error_code ec;
  const auto root = json::parse(text, ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto& entry = root.at("web2").at(0);
  EXPECT_EQ(entry.at("Title").as_string(), "a\uFFFDb");
  // Compares only the first 11 bytes, the part in front of the bad ones: seven for the address,
  // two for the port and two bars.
  EXPECT_EQ(std::string_view(entry.at("Dlid").as_string()).substr(0, 11), "1.2.3.4|80|");
  EXPECT_EQ(root.at("dWiewMode").at("Sytss").as_string(), "\uFFFD\uFFFD.wav");
  EXPECT_EQ(root.at("ck").at(0).at("Name2").as_string(), "[\uFFFD]");
  EXPECT_EQ(root.at("a2").at(0).as_object().begin()->key(), "k\uFFFD");
  // An import merges into A2, and the key there still holds its raw byte. Left in place, it would
  // sit beside the repaired key from the text, and the next ToJson would write the pair twice.
  mytool.A2.clear();
  ASSERT_TRUE(mytool.FromJson(text, false));
  EXPECT_EQ(mytool.ToJson(), text);
}

TEST_F(ToolTest, TheDocumentIsByteForByteWhatBoostWritesForIt) {
  // Texts every escape touches, in every member kind the writer has.
  const std::string tricky = "q\"uote \\back\\slash\ttab\nline\x01\x1f\x7f 店铺 </x>";
  ASSERT_TRUE(mytool.FromJson(json::serialize(Document(3)), true));
  auto& m = *mytool.mdWiewMode;
  m.Chromeadd(tricky);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // written as one negated int literal.
  m.Dssxipd(-2147483647 - 1);
  auto& p = *m.Items()->GetAt(1);
  p.Title(tricky);
  // Puts the characters to be escaped behind 300 plain ones, so a long unescaped run and the
  // switch to escaping are covered in one value.
  p.Ua(std::string(300, 'u') + tricky);
  p.Sq(DlistHstring::Make(tricky, 2147483647, tricky, tricky));
  m.CKItems()->GetAt(0)->Name2(tricky);
  m.SCItems()->GetAt(0)->Index(-5);
  mytool.A2[tricky] = tricky;
  const std::string text = mytool.ToJson();
  // Boost keeps the members' order, so its compact form of the parsed text is the text itself
  // exactly when the writer wrote what Boost would.
  EXPECT_EQ(json::serialize(json::parse(text)), text);
  EXPECT_EQ(json::parse(text).at("web2").at(1).at("Title").as_string(), tricky);
  EXPECT_EQ(json::parse(text).at("dWiewMode").at("Dssxipd"), json::value("-2147483648"));
  ASSERT_TRUE(mytool.FromJson(text, false));
  EXPECT_EQ(mytool.ToJson(), text);
}

// UTF-16 order differs from byte order above U+FFFF. The emoji U+1F600 starts with the unit D83D,
// which sorts before the halfwidth mark's FF61; in UTF-8 the mark starts with EF and the emoji
// with F0, the other way round. Sorting by std::string's own comparison would fail here.
TEST_F(ToolTest, FreePairsMergeAndAreWrittenInUtf16Order) {
  mytool.A2["keep"] = "old";
  auto doc = Document();
  const std::string halfwidth = "\xEF\xBD\xA1", emoji = "\xF0\x9F\x98\x80";
  json::array a2;
  a2.push_back(json::object{{"a", "1"}, {"b", "2"}});
  // Objects are merged from first to last, so this "3" replaces the "1" above. Reading accepts
  // several pairs in one object; the writer puts each pair in an object of its own.
  a2.push_back(json::object{{"a", "3"}});
  a2.push_back(json::object{{halfwidth, "h"}, {emoji, "e"}});
  doc["a2"] = a2;
  ASSERT_TRUE(mytool.FromJson(json::serialize(doc), false));
  EXPECT_EQ(mytool.A2.at("a"), "3");
  EXPECT_EQ(mytool.A2.at("b"), "2");
  EXPECT_EQ(mytool.A2.at("keep"), "old");
  const auto written = json::parse(mytool.ToJson()).at("a2").as_array();
  std::vector<std::string> order;
  for (const auto& e : written) {
    ASSERT_EQ(e.as_object().size(), 1u);
    order.emplace_back(e.as_object().begin()->key());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "keep", emoji, halfwidth}));
}

TEST_F(ToolTest, MembersInAnyOrderAndUnknownMembersLoadTheSame) {
  auto doc = Document();
  const std::string plain = json::serialize(doc);
  json::object reversed;
  std::vector<std::string> keys = Keys(doc);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) reversed[*it] = doc[*it];
  // Unknown members are skipped whatever they hold: the numbers here would make the load fail in a
  // known member. They are not kept either, since the text written afterwards must equal the plain
  // one.
  reversed["future"] = json::object{{"x", 1}};
  reversed["dWiewMode"].as_object()["NewSetting"] = 5;
  ASSERT_TRUE(mytool.FromJson(plain, true));
  const std::string a = mytool.ToJson();
  ASSERT_TRUE(mytool.FromJson(json::serialize(reversed), true));
  EXPECT_EQ(mytool.ToJson(), a);
}

TEST_F(ToolTest, AnEmptyProfileListWritesAnEmptyArray) {
  auto doc = Document(0);
  ASSERT_TRUE(mytool.FromJson(json::serialize(doc), true));
  EXPECT_TRUE(mytool.mdWiewMode->Items()->Empty());
  // The writer leaves out blanks, so the search text has none. The member has to be there even
  // without profiles.
  EXPECT_NE(mytool.ToJson().find("\"web2\":[]"), std::string::npos);
}

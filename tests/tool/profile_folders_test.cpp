#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "platform/sim/sim_shell.h"
#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
namespace fs = std::filesystem;

TEST(ProfileIds, HashAndBase62Vectors) {
  EXPECT_EQ(Tool::HashString(""), "14695981039346656037");
  EXPECT_EQ(Tool::HashString("abc"), "14899682270663221853");
  // Code units beyond ASCII hash both their bytes (low byte first).
  EXPECT_NE(Tool::HashString("中"), Tool::HashString("-N"));
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  const Case cases[] = {{0, "0"}, {61, "Z"}, {62, "10"}, {3843, "ZZ"}, {3844, "100"},
                        {UINT64_MAX, "lYGhA16ahyf"}};
  for (const auto& c : cases) EXPECT_EQ(Tool::ToBase62(c.value), c.text);
}

TEST_F(ToolTest, IdentifiersOfOneMillisecondDiffer) {
  // The virtual clock stands still, so all of these share one millisecond.
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(mytool.NewProfileId());
  EXPECT_EQ(ids.size(), 100u);
}

TEST_F(ToolTest, EnsureProfilesFillsAnEmptyListAndRenumbers) {
  mytool.settings.Set(kSettingDefaultUrl1, "https://one.example/");
  mytool.settings.Set(kSettingDefaultUrl2, "https://two.example/");
  mytool.EnsureProfiles();
  const auto& items = *mytool.mdWiewMode->Items();
  ASSERT_EQ(items.Size(), 2u);
  EXPECT_EQ(items.GetAt(0)->Title(), "Rovka指纹浏览器");
  EXPECT_EQ(items.GetAt(1)->Title(), "Rovka电视浏览器");
  EXPECT_EQ(items.GetAt(0)->Url(), "https://one.example/");
  EXPECT_EQ(items.GetAt(1)->Url(), "https://two.example/");
  EXPECT_TRUE(items.GetAt(0)->IsE() && items.GetAt(1)->IsE());
  EXPECT_EQ(items.GetAt(1)->Path(), "2");

  // A list that has profiles gains none; it is only renumbered.
  auto a = std::make_shared<EdgeControlModel>(), b = std::make_shared<EdgeControlModel>();
  a->Index(5);
  b->Index(9);
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({a, b}));
  mytool.EnsureProfiles();
  ASSERT_EQ(items.Size(), 2u);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->Path(), "2");
}

TEST_F(ToolTest, CloneCopiesItsListAndLeavesTheRest) {
  mytool.InitOptionLists();
  auto s = std::make_shared<EdgeControlModel>();
  s->IsE(true);
  s->Issjzw(true);
  s->IsGpu(true);
  s->Title("t");
  s->Url("u");
  s->JSName("set");
  s->Pt(DlistHstring::Make("Android", 4));
  s->Sq(mytool.mdWiewMode->SQItems()->GetAt(2));
  s->Yy(DlistHstring::Make("zh-CN", 2));
  s->Zt(DlistHstring::Make("Arial", 1));
  s->Index(3);
  s->Dl(true);
  s->Dlid("1.2.3.4|80| | ");
  s->Add("a");
  s->Xxjc(true);
  s->Xxjcid("#x");
  s->Cj(true);
  s->Fy(true);
  // Not copied:
  s->IsDev(true);
  s->Zsjzw("9");
  s->IsUa(true);
  s->Ua("custom");
  s->IsAi(true);
  s->DlT(DlistHstring::Make("SOCKS5", 1));
  s->DCCKKEY("k");
  s->MsgC(1);
  s->IsOpen(true);

  const auto c = mytool.CloneProfile(s);
  EXPECT_TRUE(c->IsE() && c->Issjzw() && c->IsGpu() && c->Dl() && c->Xxjc() && c->Cj() && c->Fy());
  EXPECT_EQ(c->Title(), "t");
  EXPECT_EQ(c->Url(), "u");
  EXPECT_EQ(c->JSName(), "set");
  EXPECT_EQ(c->Index(), 3);
  EXPECT_EQ(c->Dlid(), "1.2.3.4|80| | ");
  EXPECT_EQ(c->Add(), "a");
  EXPECT_EQ(c->Xxjcid(), "#x");
  EXPECT_EQ(c->Sq()->Name(), "Asia/Shanghai");
  EXPECT_EQ(c->Sq()->Index(), 2);
  EXPECT_EQ(c->Sq()->Name2(), "");   // language and offset wait for the user to pick again
  EXPECT_EQ(c->Sq()->Index2(), "");
  EXPECT_EQ(c->Pt()->Name(), "Android");
  // The Pt setter filled the empty Ua from the defaults; the source's own Ua was not copied.
  EXPECT_EQ(c->Ua(), mytool.UaList[4]);
  EXPECT_FALSE(c->IsDev() || c->IsUa() || c->IsAi() || c->IsOpen());
  EXPECT_EQ(c->Zsjzw(), "");
  EXPECT_EQ(c->DlT()->Name(), "");
  EXPECT_EQ(c->DCCKKEY(), "");
  EXPECT_EQ(c->MsgC(), 0);
}

TEST_F(ToolTest, ACloneTakesTheSourcesChoicesWhetherItsEntriesExistOrNot) {
  auto s = std::make_shared<EdgeControlModel>();
  EdgeControlModel::ChoiceValues stored{.pt = "Android", .sq = "Asia/Shanghai", .sq2 = "zh-CN", .sq_index2 = {},
                                        .yy = "zh", .zt = "SimSun", .dlt = {}, .pt_index = 4, .sq_index = 2,
                                        .yy_index = 1, .zt_index = 3};
  s->LoadChoices(std::move(stored));
  const auto choices = [](const EdgeControlModelPtr& p) {
    return std::vector<std::string>{p->Pt()->Name() + "/" + std::to_string(p->Pt()->Index()),
                                    p->Sq()->Name() + "/" + std::to_string(p->Sq()->Index()) + "/" + p->Sq()->Name2(),
                                    p->Yy()->Name() + "/" + std::to_string(p->Yy()->Index()),
                                    p->Zt()->Name() + "/" + std::to_string(p->Zt()->Index())};
  };
  const auto before = mytool.CloneProfile(s);
  EXPECT_EQ(choices(before),
            (std::vector<std::string>{"Android/4", "Asia/Shanghai/2/", "zh/1", "SimSun/3"}));

  // Once the source's entries exist and were written through, a clone copies what they hold
  // into entries of its own.
  s->Sq()->Name("Asia/Tokyo");
  s->Zt()->Index(5);
  const auto after = mytool.CloneProfile(s);
  EXPECT_EQ(choices(after), (std::vector<std::string>{"Android/4", "Asia/Tokyo/2/", "zh/1", "SimSun/5"}));
  for (const auto& c : {before, after}) {
    EXPECT_NE(c->Sq(), s->Sq());
    EXPECT_NE(c->Zt(), s->Zt());
  }
  after->Sq()->Name("only the clone");
  EXPECT_EQ(s->Sq()->Name(), "Asia/Tokyo");
  EXPECT_EQ(choices(before)[1], "Asia/Shanghai/2/");
}

TEST_F(ToolTest, FoldersFollowPositionsAndArePrivate) {
  EXPECT_EQ(mytool.GetProfileDir("1"), (app_dir / "data/1").string());
  EXPECT_EQ(mytool.GetExtensionDir(0), (app_dir / "0/data/EBWebView/Default/extension").string());
  for (const auto& dir : {app_dir / "data", app_dir / "data/1", app_dir / "0", app_dir / "0/data/EBWebView"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // A file where a folder must go is an error raised to the caller.
  ZorvWeb::testing::WriteBytes(app_dir / "data/blocked", "x");
  EXPECT_THROW(mytool.GetProfileDir("blocked/inner"), fs::filesystem_error);
}

TEST_F(ToolTest, OpenProfileFolderCreatesItAndOpensIt) {
  platform::sim::SimShell shell;
  mytool.services.shell = &shell;
  mytool.EnsureProfiles();
  mytool.OpenProfileFolder(1);
  EXPECT_TRUE(fs::is_directory(app_dir / "data/2"));
  EXPECT_EQ(shell.opened, std::vector<std::string>{(app_dir / "data/2").string()});
  EXPECT_THROW(mytool.OpenProfileFolder(2), std::out_of_range);
  EXPECT_FALSE(fs::exists(app_dir / "data/3"));
}

TEST_F(ToolTest, GeneratedExtensionPerKind) {
  const std::string expected_headers[][8] = {
      {"Accept-Language"},
      {"User-Agent", "Accept-Language", "Sec-Ch-Ua", "Sec-Ch-Ua-Full-Version", "Sec-Ch-Ua-Full-Version-List",
       "Sec-Ch-Ua-Platform"},
      {"User-Agent", "Accept-Language", "Sec-Ch-Ua", "Sec-Ch-Ua-Full-Version", "Sec-Ch-Ua-Full-Version-List",
       "Sec-Ch-Ua-Platform", "Sec-Ch-Ua-Platform-Version"},
      {"User-Agent", "Accept-Language", "Sec-Ch-Ua", "Sec-Ch-Ua-Full-Version", "Sec-Ch-Ua-Full-Version-List",
       "Sec-Ch-Ua-Mobile", "Sec-Ch-Ua-Platform", "Sec-Ch-Ua-Platform-Version"},
      {"User-Agent", "Accept-Language", "Sec-Ch-Ua", "Sec-Ch-Ua-Mobile", "Sec-Ch-Ua-Platform",
       "Sec-Ch-Ua-Full-Version", "Sec-Ch-Ua-Full-Version-List", "Sec-Ch-Ua-Model"},
      {"User-Agent", "Accept-Language", "Sec-Ch-Ua", "Sec-Ch-Ua-Mobile", "Sec-Ch-Ua-Platform"},
  };
  for (int kind = 0; kind <= 6; ++kind) {
    const std::string folder = mytool.WriteUaExtension(kind, "zh-CN", kind);
    EXPECT_EQ(folder, (app_dir / std::to_string(kind) / "data/EBWebView/Default/extension/mys").string());
    const auto manifest = boost::json::parse(ReadBytes(fs::path(folder) / "manifest.json")).as_object();
    EXPECT_EQ(manifest.at("manifest_version"), boost::json::value(3));
    EXPECT_EQ(manifest.at("background").at("service_worker"), boost::json::value("background.js"));
    const std::string bg = ReadBytes(fs::path(folder) / "background.js");
    if (kind == 6) {
      EXPECT_EQ(bg, "");
      continue;
    }
    EXPECT_NE(bg.find("const acceptLanguage = \"zh-CN,en\";"), std::string::npos);
    EXPECT_EQ(bg.find("modifyHeaderspt"), std::string::npos);
    std::vector<std::string> headers;
    for (std::size_t at = bg.find("header: \""); at != std::string::npos; at = bg.find("header: \"", at + 1)) {
      const auto start = at + 9;
      headers.push_back(bg.substr(start, bg.find('"', start) - start));
    }
    std::vector<std::string> want;
    for (const auto& h : expected_headers[kind]) {
      if (!h.empty()) want.push_back(h);
    }
    EXPECT_EQ(headers, want) << kind;
  }
  const std::string chrome = ReadBytes(app_dir / "1/data/EBWebView/Default/extension/mys/background.js");
  EXPECT_NE(chrome.find(R"(value: "\"Not)A;Brand\";v=\"8\", \"Chromium\";v=\"138\", \"Google Chrome\";v=\"138\"")"),
            std::string::npos);
  const std::string iphone = ReadBytes(app_dir / "5/data/EBWebView/Default/extension/mys/background.js");
  EXPECT_NE(iphone.find(R"(header: "Sec-Ch-Ua", operation: "set", value: "\"\"")"), std::string::npos);
}

TEST_F(ToolTest, ALanguageCannotBreakOutOfTheExtensionScript) {
  const std::string folder = mytool.WriteUaExtension(0, "en\";fetch('x');//", 0);
  const std::string bg = ReadBytes(fs::path(folder) / "background.js");
  EXPECT_NE(bg.find(R"(const acceptLanguage = "en\";fetch('x');//,en";)"), std::string::npos);
}

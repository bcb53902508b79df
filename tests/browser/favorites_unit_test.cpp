// The favourites page of a control on the sim backend: the page built with its data as a
// string literal, the data stored and answered, and only the host's own page heard.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "browser/edge_control.h"
#include "browser/favorites_page.h"
#include "platform/sim/sim_browser_environment.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using platform::sim::SimWebView;

namespace {

TEST(FavoritesPage, TheDataGoesInAsAStringLiteralThatCannotEndTheScript) {
  struct Case {
    std::string data;
    std::string literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"([{"t":"a"}])", R"("[{\"t\":\"a\"}]")"},
      {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
      {"a&b\\c\n", R"("a\u0026b\\c\n")"},
      {"\xE2\x80\xA8\xE2\x80\xA9云", R"("\u2028\u2029云")"},
  };
  for (const auto& c : cases) EXPECT_EQ(browser::FavoritesDataLiteral(c.data), c.literal) << c.data;
  EXPECT_EQ(browser::BuildFavoritesPage("<script>a=favoriteshtml;b=favoriteshtml</script>", "x"),
            R"(<script>a="x";b="x"</script>)");
  EXPECT_EQ(browser::FavoritesPayload("qudoscj-[qudoscj-1]"), "[1]");
}

class FavoritesControl : public ZorvWeb::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    auto p = std::make_shared<EdgeControlModel>();
    p->IsE(true);
    p->Url("https://shop.test/");
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({p}));
    control = EdgeControl::Create({&mytool, &launcher, false});
    control->Index(0);
    dispatcher.RunUntilIdle();
    ASSERT_TRUE(control->Browser());
  }
  SimWebView& View() { return static_cast<SimWebView&>(*control->Browser()); }
  std::filesystem::path Img(const char* name) { return app_dir / "Assets/img" / name; }

  platform::sim::SimBrowserLauncher launcher{dispatcher};
  EdgeControlPtr control;
};

TEST_F(FavoritesControl, ThePageIsBuiltFromTheTwoFilesAndAMissingDataFileReadsEmpty) {
  ZorvWeb::testing::WriteBytes(Img("scj.html"), "<script>const stored = favoriteshtml;</script>");
  control->ShowFavorites();
  dispatcher.RunUntilIdle();
  auto shown = View().CallsOf("NavigateToString");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].args[0], R"(<script>const stored = "";</script>)");
  ZorvWeb::testing::WriteBytes(Img("scj.json"), "[\"</script>\"]");
  control->ShowFavorites();
  shown = View().CallsOf("NavigateToString");
  EXPECT_EQ(shown.back().args[0], R"(<script>const stored = "[\"\u003c/script\u003e\"]";</script>)");
}

TEST_F(FavoritesControl, TheShownPageSavesItsDataAndHearsItBack) {
  std::filesystem::create_directories(Img(""));
  control->ShowFavorites();
  dispatcher.RunUntilIdle();
  View().RaiseWebMessage("qudoscj-[\"a qudoscj-b\"]");
  dispatcher.RunUntilIdle();
  EXPECT_EQ(ZorvWeb::testing::ReadBytes(Img("scj.json")), "[\"a b\"]");
  struct stat st {};
  ASSERT_EQ(::stat(Img("scj.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(View().PostedMessages(), std::vector<std::string>{"scjjson-[\"a b\"]"});
}

TEST_F(FavoritesControl, FavouritesDataFromAnyOtherDocumentIsRefused) {
  std::filesystem::create_directories(Img(""));
  // A marketplace page posts before the favourites page was ever shown...
  View().RaiseWebMessage("qudoscj-[\"forged\"]");
  // ...and from a frame of its own while the favourites page is shown.
  control->ShowFavorites();
  dispatcher.RunUntilIdle();
  View().RaiseWebMessage("qudoscj-[\"forged\"]", "https://evil.test/");
  // The user leaves the favourites page: it is no longer the host's.
  ASSERT_TRUE(View().Navigate("https://shop.test/next"));
  dispatcher.RunUntilIdle();
  View().RaiseWebMessage("qudoscj-[\"forged\"]");
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(Img("scj.json")));
  EXPECT_TRUE(View().PostedMessages().empty());
}

TEST_F(FavoritesControl, AnUnwritableFileStillAnswersThePage) {
  // No image folder: the file cannot be made.
  control->ShowFavorites();
  dispatcher.RunUntilIdle();
  View().RaiseWebMessage("qudoscj-[1]");
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(Img("scj.json")));
  EXPECT_EQ(View().PostedMessages(), std::vector<std::string>{"scjjson-[1]"});
}

}  // namespace

// The generated header extension loaded into real Chromium: the request headers a server on
// 127.0.0.1 sees once the extension's rule is in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "browser_fixture.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using ZorvWeb::mytool;
using ZorvWeb::Tool;
using ZorvWeb::testing::BrowserFixture;
namespace fs = std::filesystem;

namespace {

struct ExtensionCase {
  const char* name;
  int kind;
  // Headers the extension sets; every other header stays as the browser sends it.
  std::map<std::string, std::string> set;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

// Headers the browser decides by itself and an extension may change.
constexpr const char* kWatched[] = {"user-agent",
                                    "sec-ch-ua",
                                    "sec-ch-ua-mobile",
                                    "sec-ch-ua-platform",
                                    "sec-ch-ua-full-version",
                                    "sec-ch-ua-full-version-list"};

class UaExtensionBrowser : public ::testing::TestWithParam<ExtensionCase> {
 protected:
  void SetUp() override {
    mytool = Tool();
    app_dir_ = f_.NewFolder("app");
    fs::create_directories(app_dir_);
    mytool.SetExeDir(app_dir_);
    f_.Server().Route("/headers", {200, "text/html", "<p>headers</p>", {}});
  }
  void TearDown() override { mytool = Tool(); }

  // Navigates once and gives the headers of the page request the server saw.
  std::map<std::string, std::string> Visit(ZorvWeb::platform::WebView& view) {
    if (!f_.NavigateAndWait(view, f_.Server().Url("/headers"))) return {};
    auto seen = f_.Server().RequestsFor("/headers");
    return seen.empty() ? std::map<std::string, std::string>{} : seen.back().headers;
  }

  BrowserFixture f_;
  std::string app_dir_;
};

TEST_P(UaExtensionBrowser, TheServerSeesTheHeadersOfThePlatformKind) {
  const ExtensionCase& c = GetParam();
  const std::string folder = mytool.WriteUaExtension(0, "zh-CN", c.kind);
  ASSERT_EQ(folder, app_dir_ + "/0/data/EBWebView/Default/extension/mys");
  ASSERT_TRUE(fs::exists(fs::path(folder) / "manifest.json"));

  ZorvWeb::platform::EnvironmentOptions options;
  options.browser_extensions_enabled = true;
  auto env = f_.Launch(f_.NewFolder("profile"), options);
  ASSERT_TRUE(env);
  auto view = f_.NewView(*env);
  ASSERT_TRUE(view);
  // What the browser sends without the extension.
  const std::map<std::string, std::string> before = Visit(*view);
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before.count("user-agent"), 0u);
  ASSERT_NE(before.at("accept-language"), "zh-CN,en");

  auto id = f_.Await(env->AddBrowserExtension(folder));
  ASSERT_TRUE(id) << id.ErrorText();
  // The rule is in place once the extension's worker has run; every navigation looks again.
  std::map<std::string, std::string> after;
  ASSERT_TRUE(f_.RunUntil([&] {
    after = Visit(*view);
    return after["accept-language"] == "zh-CN,en";
  }));

  for (const auto& [name, value] : c.set) EXPECT_EQ(after[name], value) << name;
  for (const char* name : kWatched) {
    if (c.set.count(name)) continue;
    auto was = before.find(name);
    auto now = after.find(name);
    if (was == before.end()) {
      EXPECT_EQ(now, after.end()) << name << " appeared";
    } else {
      EXPECT_EQ(after[name], was->second) << name << " changed";
    }
  }
  view->Close();
  f_.Await(env->Close());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UaExtensionBrowser,
    ::testing::Values(
        ExtensionCase{"EdgeWindowsSetsTheLanguageOnly", 0, {}},
        ExtensionCase{
            "ChromeWindowsSetsTheAgentAndItsClientHints",
            1,
            {{"user-agent",
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/138.0.0.0 Safari/537.36"},
             {"sec-ch-ua", R"("Not)A;Brand";v="8", "Chromium";v="138", "Google Chrome";v="138")"},
             {"sec-ch-ua-full-version", "138.0.0.0"},
             {"sec-ch-ua-full-version-list",
              R"("Not)A;Brand";v="8.0.0.0", "Chromium";v="138.0.0.0", "Google Chrome";v="138.0.0.0")"},
             {"sec-ch-ua-platform", "Windows"}}}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

}  // namespace

// The browser preferences written into a profile's folder before its browser starts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <filesystem>

#include "browser/browser_preferences.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
namespace fs = std::filesystem;
namespace json = boost::json;

TEST(BrowserPreferences, MergesIntoWhatTheBrowserKept) {
  char tmpl[] = "/tmp/zorv-prefs-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "Default" / "Preferences";
  struct Case {
    const char* before;  // nullptr: no file yet
    const char* language;
    const char* kept_key;  // a member of the old file that must survive, or nullptr
  };
  const Case cases[] = {
      {nullptr, "", nullptr},
      {R"({"browser":{"window":1},"autofill":{"other":true},"intl":{"accept_languages":"fr"}})", "de", "browser"},
      {R"({"browser":{"window":1},"intl":{"accept_languages":"fr"}})", "", "browser"},
      {"not json at all", "zh-CN", nullptr},
      {"[1,2]", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(none)");
    fs::remove_all(dir / "Default");
    if (c.before) ZorvWeb::testing::WriteBytes(file, c.before);
    browser::BrowserPreferences prefs;
    prefs.accept_languages = c.language;
    ASSERT_TRUE(browser::WriteBrowserPreferences(dir.string(), prefs));
    const auto root = json::parse(ZorvWeb::testing::ReadBytes(file)).as_object();
    EXPECT_EQ(root.at("credentials_enable_service"), true);
    EXPECT_EQ(root.at("profile").at("password_manager_enabled"), true);
    EXPECT_EQ(root.at("autofill").at("profile_enabled"), true);
    EXPECT_EQ(root.at("autofill").at("credit_card_enabled"), true);
    if (*c.language) {
      EXPECT_EQ(root.at("intl").at("accept_languages"), c.language);
    } else if (c.before && std::string(c.before).find("\"fr\"") != std::string::npos) {
      EXPECT_EQ(root.at("intl").at("accept_languages"), "fr");  // no language given: kept
    }
    if (c.kept_key) {
      EXPECT_TRUE(root.contains(c.kept_key));
    }
    if (c.before && std::string(c.before).find("other") != std::string::npos) {
      EXPECT_EQ(root.at("autofill").at("other"), true);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "Default" / "Preferences.zorv-tmp"));
  }
  fs::remove_all(dir);
}

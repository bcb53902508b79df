// Cookie lists of a profile on the sim backend: the text format, import into and export from
// a running browser, and the export kept to chosen names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/cookie_list_json.h"
#include "browser/profile_cookies.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_dispatcher.h"

using namespace ZorvWeb;
using namespace ZorvWeb::browser;
using platform::Cookie;
using platform::CookieSameSite;
using platform::sim::SimBrowserEnvironment;
using platform::sim::SimBrowserLauncher;
using platform::sim::SimDispatcher;

namespace {

constexpr double kNow = 1'766'400'000;
const std::string kPage = "https://shop.test/a/page";

Cookie Make(std::string name, std::string value, std::string domain, std::string path, double expires) {
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.path = std::move(path);
  c.expires = expires;
  return c;
}

class CookieLists : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnvironmentOptions options;
    options.user_data_folder = "/profiles/2";
    auto made = Run(launcher.CreateEnvironment(std::move(options)));
    ASSERT_TRUE(made) << made.ErrorText();
    env = std::dynamic_pointer_cast<SimBrowserEnvironment>(made.Value());
  }
  template <class T>
  T Run(platform::Task<T> task) {
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(task.Done());
    return task.Result();
  }
  std::vector<Cookie>& Jar() { return env->Store().cookies; }

  SimDispatcher dispatcher;
  SimBrowserLauncher launcher{dispatcher};
  std::shared_ptr<SimBrowserEnvironment> env;
};

TEST(CookieListText, IsCompactWithTheSixMembersFirstAndEscapesAsJsonDoes) {
  Cookie c = Make("sid", "a\"b\\c\x01中", ".shop.test", "/", 1766486400.5);
  c.http_only = true;
  c.secure = true;
  c.same_site = CookieSameSite::None;
  Cookie s = Make("s", "", "shop.test", "/a", -1);
  s.same_site = CookieSameSite::Strict;
  s.partition_site = "https://top.test";
  s.secure = true;
  EXPECT_EQ(WriteCookieList({}), "[]");
  EXPECT_EQ(WriteCookieList({c, s}),
            R"([{"name":"sid","value":"a\"b\\c\u0001中","domain":".shop.test","path":"/","httpOnly":true,)"
            R"("secure":true,"hostOnly":false,"session":false,"expirationDate":1.7664864005E9,)"
            R"("sameSite":"no_restriction"},)"
            R"({"name":"s","value":"","domain":"shop.test","path":"/a","httpOnly":false,"secure":true,)"
            R"("hostOnly":true,"session":true,"sameSite":"strict",)"
            R"("partitionKey":{"topLevelSite":"https://top.test","hasCrossSiteAncestor":false}}])");
}

TEST(CookieListText, AListOfTheSixMembersOnlyImportsForOneDay) {
  auto read = ReadCookieList(
      R"([{"secure":false,"httpOnly":true,"path":"","domain":"shop.test","value":"v","name":"n","extra":[1]}])", kNow);
  ASSERT_TRUE(read) << read.ErrorText();
  ASSERT_EQ(read.Value().size(), 1u);
  const Cookie& c = read.Value()[0];
  EXPECT_EQ(c.name, "n");
  EXPECT_EQ(c.path, "/") << "an empty path imports as /";
  EXPECT_TRUE(c.http_only);
  EXPECT_EQ(c.expires, kNow + 86400);
  EXPECT_EQ(c.same_site, CookieSameSite::Unspecified);
  EXPECT_EQ(c.domain, "shop.test");
}

TEST(CookieListText, ExpiryIsKeptToTheMicrosecondAndReadsBackAsWritten) {
  // Text whose number the reader could place one unit in the last place off the writer's.
  auto read = ReadCookieList(
      R"([{"name":"a","value":"","domain":"d","path":"/","httpOnly":false,"secure":false,)"
      R"("expirationDate":1.7662432002932002E9}])",
      kNow);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.Value()[0].expires, 1766243200.293200);
  const std::string text = WriteCookieList(read.Value());
  auto again = ReadCookieList(text, kNow);
  ASSERT_TRUE(again);
  EXPECT_TRUE(SameCookie(again.Value()[0], read.Value()[0]));
  EXPECT_EQ(WriteCookieList(again.Value()), text);
}

TEST(CookieListText, APartitionKeyWithoutASiteIsNoPartitionAndReadsBackTheSame) {
  auto read = ReadCookieList(
      R"([{"name":"sid","value":"v","domain":".shop.test","path":"/","httpOnly":true,"secure":true,)"
      R"("partitionKey":{"topLevelSite":"","hasCrossSiteAncestor":true}}])",
      kNow);
  ASSERT_TRUE(read) << read.ErrorText();
  EXPECT_EQ(read.Value()[0].partition_site, "");
  EXPECT_FALSE(read.Value()[0].partition_cross_site) << "a flag of no partition";
  const std::string text = WriteCookieList(read.Value());
  EXPECT_EQ(text.find("partitionKey"), std::string::npos) << text;
  auto again = ReadCookieList(text, kNow);
  ASSERT_TRUE(again);
  EXPECT_TRUE(SameCookie(again.Value()[0], read.Value()[0]));
}

TEST(CookieListText, WhatBrowserExtensionsWriteIsTaken) {
  auto read = ReadCookieList(
      R"([{"name":"a","value":"1","domain":"shop.test","path":"/","httpOnly":false,"secure":true,)"
      R"("hostOnly":false,"session":true,"expirationDate":1,"sameSite":"Lax","storeId":"0"},)"
      R"({"name":"b","value":"2","domain":".shop.test","path":"/","httpOnly":false,"secure":false,)"
      R"("hostOnly":true,"expirationDate":1800000000,"sameSite":"unspecified","partitionKey":"https://top.test"}])",
      kNow);
  ASSERT_TRUE(read) << read.ErrorText();
  const auto& a = read.Value()[0];
  const auto& b = read.Value()[1];
  EXPECT_EQ(a.domain, ".shop.test") << "not host-only: a domain cookie";
  EXPECT_TRUE(a.IsSession()) << "a session cookie stays one";
  EXPECT_EQ(a.same_site, CookieSameSite::Lax);
  EXPECT_EQ(b.domain, "shop.test");
  EXPECT_EQ(b.expires, 1800000000);
  EXPECT_EQ(b.partition_site, "https://top.test");
}

struct InvalidCase {
  const char* text;
  const char* reason_part;
};

TEST_F(CookieLists, AListThatIsNotValidChangesNothingAndSaysWhy) {
  const std::string ok = R"({"name":"a","value":"1","domain":"shop.test","path":"/","httpOnly":false,"secure":false})";
  const std::string no_secure = R"({"name":"c","value":"3","domain":"shop.test","path":"/","httpOnly":false})";
  const std::string cases[][2] = {
      {"", "JSON"},
      {"not json", "JSON"},
      {"[" + ok + ",", "JSON"},
      {"{\"name\":\"a\"}", "数组"},
      {"[" + ok + ",5]", "第 2 个"},
      {"[" + ok + "," + ok + "," + no_secure + "," + ok + "]", "第 3 个 Cookie 缺少 \"secure\""},
      {R"([{"name":1,"value":"1","domain":"d","path":"/","httpOnly":false,"secure":false}])", "\"name\" 不是字符串"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":"true","secure":false}])", "httpOnly"},
      {R"([{"name":"a","value":"1","domain":"d","httpOnly":false,"secure":false}])", "\"path\""},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"session":1}])", "session"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"expirationDate":"x"}])",
       "expirationDate"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"expirationDate":-1}])",
       "expirationDate"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"expirationDate":3e11}])",
       "9999"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"sameSite":"loose"}])",
       "sameSite"},
      {R"([{"name":"a","value":"1","domain":"d","path":"/","httpOnly":false,"secure":false,"partitionKey":{}}])",
       "topLevelSite"},
  };
  const auto calls = env->CallNames().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    auto status = Run(ImportCookieList(*env, c[0], kNow));
    ASSERT_FALSE(status);
    EXPECT_NE(status.ErrorText().find(c[1]), std::string::npos) << status.ErrorText();
    EXPECT_TRUE(Jar().empty());
    EXPECT_EQ(env->CallNames().size(), calls) << "not one cookie call";
  }
  EXPECT_TRUE(Run(ImportCookieList(*env, "[]", kNow))) << "an empty list imports nothing, quietly";
  EXPECT_TRUE(Jar().empty());
}

TEST_F(CookieLists, EveryAttributeSurvivesImportThenExport) {
  Cookie session = Make("session", "s\"q\\b", "shop.test", "/", -1);
  Cookie domain = Make("domain", "中文=1; x", ".shop.test", "/a", 1800000000.25);
  domain.same_site = CookieSameSite::Lax;
  Cookie strict = Make("strict", "v", "shop.test", "/a/", 1800000001);
  strict.http_only = true;
  strict.secure = true;
  strict.same_site = CookieSameSite::Strict;
  Cookie none = Make("none", "v", ".shop.test", "/", 1800000002);
  none.secure = true;
  none.same_site = CookieSameSite::None;
  Cookie partitioned = Make("chips", "p", "shop.test", "/", 1800000003);
  partitioned.secure = true;
  partitioned.partition_site = "https://top.test";
  partitioned.partition_cross_site = true;
  const std::vector<Cookie> all{session, domain, strict, none, partitioned};

  const std::string list = WriteCookieList(all);
  ASSERT_TRUE(Run(ImportCookieList(*env, list, kNow)));
  ASSERT_EQ(Jar().size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(SameCookie(Jar()[i], all[i])) << all[i].name;

  auto exported = Run(ExportCookieList(*env, kPage));
  ASSERT_TRUE(exported) << exported.ErrorText();
  EXPECT_EQ(exported.Value(), list) << "the same text back";
}

TEST_F(CookieLists, AnImportedCookieWithoutExpiryLivesOneDay) {
  auto profile = std::make_shared<EdgeControlModel>();
  profile->DRCK(R"([{"name":"n","value":"v","domain":"shop.test","path":"","httpOnly":false,"secure":false}])");
  ASSERT_TRUE(Run(ImportProfileCookies(*env, profile, kNow)));
  ASSERT_EQ(Jar().size(), 1u);
  EXPECT_EQ(Jar()[0].expires, kNow + 86400);
  EXPECT_EQ(Jar()[0].path, "/");
  EXPECT_FALSE(profile->DRCK().empty()) << "DRCK stays as it was";
}

TEST_F(CookieLists, ACookieTheBrowserRefusesEndsTheImportWithItsName) {
  std::vector<Cookie> three{Make("a", "1", "shop.test", "/", -1), Make("b", "2", "shop.test", "/", -1),
                            Make("c", "3", "shop.test", "/", -1)};
  auto list = WriteCookieList(three);
  // The sim refuses a cookie without a domain, as a browser does.
  three[1].domain.clear();
  auto status = Run(ImportCookieList(*env, WriteCookieList(three), kNow));
  ASSERT_FALSE(status);
  EXPECT_NE(status.ErrorText().find("第 2 个 Cookie（b）"), std::string::npos) << status.ErrorText();
  EXPECT_EQ(Jar().size(), 1u);
  (void)list;
}

TEST_F(CookieLists, TheExportHoldsOnlyWhatTheShownPageWouldCarry) {
  Jar() = {Make("here", "1", "shop.test", "/", -1), Make("elsewhere", "2", "other.test", "/", -1),
           Make("deeper", "3", "shop.test", "/b", -1)};
  auto profile = std::make_shared<EdgeControlModel>();
  ASSERT_TRUE(Run(ExportProfileCookies(*env, kPage, profile)));
  auto read = ReadCookieList(profile->DCCK(), kNow);
  ASSERT_TRUE(read);
  ASSERT_EQ(read.Value().size(), 1u);
  EXPECT_EQ(read.Value()[0].name, "here");

  Jar().clear();
  ASSERT_TRUE(Run(ExportProfileCookies(*env, kPage, profile)));
  EXPECT_EQ(profile->DCCK(), "[]");

  Jar() = {Make("here", "1", "shop.test", "/", -1)};
  const auto calls = env->CallNames().size();
  for (const char* page : {"", "about:blank", "data:text/html;base64,PHA+"}) {
    ASSERT_TRUE(Run(ExportProfileCookies(*env, page, profile)));
    EXPECT_EQ(profile->DCCK(), "[]") << page;
  }
  EXPECT_EQ(env->CallNames().size(), calls) << "no page, no cookies: the whole store is never exported";
}

TEST_F(CookieLists, AFailedExportLeavesDcckAsItWas) {
  auto profile = std::make_shared<EdgeControlModel>();
  profile->DCCK("[\"before\"]");
  env->FailNext("GetCookies", "the browser went away");
  auto status = Run(ExportProfileCookies(*env, kPage, profile));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.ErrorText(), "the browser went away");
  EXPECT_EQ(profile->DCCK(), "[\"before\"]");
}

TEST(CookieListFilter, KeepsTheNamedCookiesInTheirOrder) {
  const std::string list =
      R"([{"name":"b","value":"1"},{"name":"x","value":"2"},{"name":"a","value":"3","n":1.5},{"name":"A","value":"4"}])";
  struct Case {
    std::unordered_set<std::string> names;
    std::string kept;
  };
  const Case cases[] = {
      {{"a", "b"}, R"([{"name":"b","value":"1"},{"name":"a","value":"3","n":1.5E0}])"},
      {{}, "[]"},
      {{"a"}, R"([{"name":"a","value":"3","n":1.5E0}])"},
      {{"B"}, "[]"},
  };
  for (const auto& c : cases) {
    auto kept = FilterCookieList(list, c.names);
    ASSERT_TRUE(kept) << kept.ErrorText();
    EXPECT_EQ(kept.Value(), c.kept);
  }
  for (const char* bad : {"", "{}", R"([{"value":"1"}])", R"([{"name":1}])", "[1]"}) {
    EXPECT_FALSE(FilterCookieList(bad, {"a"})) << bad;
  }
}

TEST_F(CookieLists, TheFilteredExportUsesTheNamesOfTheProfile) {
  Jar() = {Make("b", "1", "shop.test", "/", -1), Make("x", "2", "shop.test", "/", -1),
           Make("a", "3", "shop.test", "/", -1)};
  auto profile = std::make_shared<EdgeControlModel>();
  struct Case {
    const char* keys;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a|b", {"b", "a"}}, {"", {}}, {"|", {}}, {"|a||a|", {"a"}}, {"A|B", {}},
  };
  profile->IsOpen(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    profile->DCCKKEY(c.keys);
    ASSERT_TRUE(Run(ExportFilteredProfileCookies(*env, kPage, profile)));
    auto read = ReadCookieList(profile->DCCK(), kNow);
    ASSERT_TRUE(read) << profile->DCCK();
    std::vector<std::string> names;
    for (const auto& k : read.Value()) names.push_back(k.name);
    EXPECT_EQ(names, c.names);
  }
  profile->IsOpen(false);
  profile->DCCKKEY("a");
  ASSERT_TRUE(Run(ExportFilteredProfileCookies(*env, kPage, profile)));
  EXPECT_EQ(ReadCookieList(profile->DCCK(), kNow).Value().size(), 3u) << "a closed profile keeps the whole export";
}

}  // namespace

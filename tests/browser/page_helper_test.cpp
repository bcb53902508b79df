// The page helper in real Chromium: its settings object, its localStorage queues and its MD5.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "page_script_fixture.h"
#include "tool/page_scripts.h"

using ZorvWeb::testing::Filled;
using ZorvWeb::testing::HttpReply;
using ZorvWeb::testing::JsEscaped;
using ZorvWeb::testing::PageScriptBrowser;
namespace page_scripts = ZorvWeb::page_scripts;

namespace {

std::string HelperFor(bool ai, bool ship, int index, const std::string& own_script = "") {
  return Filled(std::string(page_scripts::page_helper), {{"ISZTLTS", ai ? "true" : "false"},
                                                         {"ISZTFHS", ship ? "true" : "false"},
                                                         {"vrelk_INDEX", std::to_string(index)}}) +
         own_script;
}

std::string OpenSslMd5(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

class PageHelperBrowser : public PageScriptBrowser {
 protected:
  void OpenWithHelper(bool ai = true, bool ship = false, int index = 3, const std::string& own = "") {
    S().Route("/shop", {200, "text/html", "<p>shop</p>", {}});
    AddScript(HelperFor(ai, ship, index, own));
    ASSERT_TRUE(Open(S().Url("/shop")));
  }
};

TEST_F(PageHelperBrowser, Md5GivesTheRfc1321TestSuiteDigests) {
  OpenWithHelper();
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    EXPECT_EQ(Eval("vrelk_md5(" + Quoted(text) + ")"), Quoted(digest)) << text;
  }
}

TEST_F(PageHelperBrowser, Md5HashesTheUtf8BytesAcrossBlockBoundaries) {
  OpenWithHelper();
  // Lengths around the padding limits (55/56 bytes in a block) and several blocks; Chinese
  // text and a character outside the BMP take two to four bytes each.
  std::vector<std::string> texts = {"中文", "价格😀", "\xC3\xA9t\xC3\xA9"};
  for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) texts.push_back(std::string(n, 'x'));
  texts.push_back(std::string(20, 'x') + "你好世界" +
                  std::string(30, 'y'));  // crosses 56 bytes mid-character
  for (const auto& text : texts) {
    EXPECT_EQ(Eval("vrelk_md5(" + Quoted(text) + ")"), Quoted(OpenSslMd5(text))) << text.size() << " bytes";
  }
}

TEST_F(PageHelperBrowser, SettingsComeFromTheFillAndHostMessagesReplaceTheUserId) {
  struct Case {
    bool ai, ship;
    int index;
    const char* expected;
  } cases[] = {
      {true, false, 1, R"({"INDEX":"1","USERID":1,"ISZTLT":true,"ISZTFH":false})"},
      {false, true, 12, R"({"INDEX":"12","USERID":1,"ISZTLT":false,"ISZTFH":true})"},
      {true, true, 100, R"({"INDEX":"100","USERID":1,"ISZTLT":true,"ISZTFH":true})"},
  };
  S().Route("/settings",
            {200, "text/html", "<script>window.seenByPage = JSON.stringify(vrelk_REDHDERS);</script>", {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    NewPage();
    AddScript(HelperFor(c.ai, c.ship, c.index));
    ASSERT_TRUE(Open(S().Url("/settings")));
    EXPECT_EQ(Eval("window.seenByPage"), Quoted(c.expected));
  }
}

TEST_F(PageHelperBrowser, FilledValuesStayDataWhateverTheyHold) {
  const std::string hostile = "7\", ISZTLT: true, x: alert(1), y: \"'</script>\\";
  S().Route("/shop", {200, "text/html", "<p>shop</p>", {}});
  AddScript(
      Filled(std::string(page_scripts::page_helper), {{"ISZTLTS", "false"},
                                                      {"ISZTFHS", JsEscaped("true\"; window.hit = 1; \"")},
                                                      {"vrelk_INDEX", JsEscaped(hostile)}}));
  ASSERT_TRUE(Open(S().Url("/shop")));
  EXPECT_EQ(Eval("[vrelk_REDHDERS.INDEX, vrelk_REDHDERS.ISZTLT, vrelk_REDHDERS.ISZTFH, typeof window.hit]"),
            "[" + Quoted(hostile) + R"(,false,false,"undefined"])");
}

TEST_F(PageHelperBrowser, TheHostsSwitchAndHeaderScriptsAndMessagesReachTheSettings) {
  OpenWithHelper(false, false);
  // What the AI switches and the header copy run in the page.
  EXPECT_EQ(Eval("vrelk_REDHDERS.ISZTLT=true;"), "true");
  EXPECT_EQ(Eval("vrelk_REDHDERS.ISZTFH=true;"), "true");
  EXPECT_EQ(Eval("vrelk_REDHDERS.USERID = \"u \\\"1\\\" </script>\"; 0"), "0");
  EXPECT_EQ(Eval("[vrelk_REDHDERS.ISZTLT, vrelk_REDHDERS.ISZTFH, vrelk_REDHDERS.USERID]"),
            R"([true,true,"u \"1\" </script>"])");
  ASSERT_TRUE(view_->PostWebMessageAsString("scjjson-{\"a\":1}"));
  ASSERT_TRUE(F().RunUntil([&] { return Eval("vrelk_REDHDERS.USERID") == Quoted("scjjson-{\"a\":1}"); }));
  // The object itself stays: a page cannot swap it for another.
  EXPECT_EQ(Eval("vrelk_REDHDERS = {}; vrelk_REDHDERS.INDEX"), "\"3\"");
}

TEST_F(PageHelperBrowser, TheOwnPageScriptRunsAfterTheDefinitionsInTheSameText) {
  OpenWithHelper(true, false, 5,
                 "window.own = [vrelk_REDHDERS.INDEX, typeof vrelk_SaveItemList, vrelk_md5('a')];");
  EXPECT_EQ(Eval("window.own"), R"(["5","function","0cc175b9c0f1b6a831c399e269772661"])");
}

TEST_F(PageHelperBrowser, QueuesReplaceMergeCountAndTakeInOrder) {
  OpenWithHelper();
  struct Step {
    const char* script;
    const char* result;
    const char* stored;  // localStorage item "Q" afterwards; "null" when missing
  } steps[] = {
      {"vrelk_GetItemCount('Q')", "0", "null"},
      {"vrelk_ReadOneItem('Q')", "null", "null"},
      {"vrelk_SaveItemList('Q', \"['a', 'b']\")", "2", R"(["a","b"])"},
      {"vrelk_SaveItemListADD('Q', \"['b', 'c']\")", "1", R"(["a","b","c"])"},
      {"vrelk_GetItemCount('Q')", "3", R"(["a","b","c"])"},
      {"vrelk_SaveItemListADD('Q', \"['c', 'a']\")", "0", R"(["a","b","c"])"},
      {"vrelk_ReadOneItem('Q')", R"("a")", R"(["b","c"])"},
      // Equal numbers merge, a number and its text do not, objects never do.
      {"vrelk_SaveItemList('Q', '[1, 2, {\"k\": 1}]')", "3", R"([1,2,{"k":1}])"},
      {"vrelk_SaveItemListADD('Q', '[2, \"2\", {\"k\": 1}, 3]')", "3", R"([1,2,{"k":1},"2",{"k":1},3])"},
      {"vrelk_SaveItemList('Q', 'Array.from(document.querySelectorAll(\"p\"), p => p.textContent)')", "1",
       R"(["shop"])"},
      {"vrelk_ReadOneItem('Q')", R"("shop")", "[]"},
      {"vrelk_ReadOneItem('Q')", "null", "[]"},
      {"vrelk_GetItemCount('Q')", "0", "[]"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Eval(s.script), s.result) << s.script;
    EXPECT_EQ(Eval("localStorage.getItem('Q')"), std::string(s.stored) == "null" ? "null" : Quoted(s.stored))
        << s.script;
  }
}

TEST_F(PageHelperBrowser, ItemsThatAreNoListCountAsEmptyAndAreLeftAlone) {
  OpenWithHelper();
  for (const char* stored : {"abc", "{\"a\":1}", "7", "[1,"}) {
    SCOPED_TRACE(stored);
    ASSERT_EQ(Eval("localStorage.setItem('Q', " + Quoted(stored) + "); 0"), "0");
    EXPECT_EQ(Eval("vrelk_ReadOneItem('Q')"), "null");
    EXPECT_EQ(Eval("vrelk_GetItemCount('Q')"), "0");
    EXPECT_EQ(Eval("localStorage.getItem('Q')"), Quoted(stored));
  }
}

TEST_F(PageHelperBrowser, ScriptErrorsReachTheCallerAndChangeNothing) {
  OpenWithHelper();
  ASSERT_EQ(Eval("vrelk_SaveItemList('Q', \"['kept']\")"), "1");
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"vrelk_SaveItemList('Q', '[1,')", "SyntaxError"},
      {"vrelk_SaveItemList('Q', 'missingName')", "ReferenceError"},
      {"vrelk_SaveItemListADD('Q', '(() => { throw new RangeError(\"x\"); })()')", "RangeError"},
      {"vrelk_SaveItemListADD('Q', '5')", "TypeError"},  // cannot be spread into a list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval("(() => { try { " + std::string(c.call) +
                   "; return 'no error'; } catch (e) { return e.name; } })()"),
              Quoted(c.error))
        << c.call;
    EXPECT_EQ(Eval("localStorage.getItem('Q')"), Quoted(R"(["kept"])")) << c.call;
  }
}

TEST_F(PageHelperBrowser, QueuesOutliveAReloadAndANavigationWithinTheSite) {
  S().Route("/other", {200, "text/html", "<p>other</p>", {}});
  OpenWithHelper();
  ASSERT_EQ(Eval("vrelk_SaveItemList('CJKEY', \"['x', 'y']\")"), "2");
  ASSERT_TRUE(Open(S().Url("/other")));
  EXPECT_EQ(Eval("vrelk_ReadOneItem('CJKEY')"), "\"x\"");
  ASSERT_TRUE(Open(S().Url("/shop")));
  EXPECT_EQ(Eval("vrelk_GetItemCount('CJKEY')"), "1");
}

}  // namespace

// Environments: cookies, clearing, extensions, isolation and the folder registry.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browser_fixture.h"
#include "platform/chromium/chromium_environment.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using ZorvWeb::testing::BrowserFixture;
namespace fs = std::filesystem;

namespace {

// Drives real browser environments from the outside: a test launches one on a folder, opens views,
// and compares what a page, the environment's calls and the local test server each see. f_
// supplies the server, folders, launches and the waiting, and gtest builds a new fixture object
// for each test, so tests share no members. Await turns an asynchronous call into a result that is
// false on failure and then carries ErrorText. Eval yields the script's value as JSON text, which
// is why a string is expected with its quotes and a missing value as null.
class EnvironmentBrowser : public ::testing::Test {
 protected:
  BrowserFixture f_;

  // The browser's order of cookies is its own; compare them sorted.
  std::string Names(std::vector<Cookie> cookies) {
    // The vector is taken by value, so the sort leaves the caller's copy alone. Cookies that share
    // a name have no fixed order among themselves, so expected strings need distinct names.
    std::sort(cookies.begin(), cookies.end(),
              [](const Cookie& a, const Cookie& b) { return a.name < b.name; });
    std::string out;
    // Each cookie ends with a semicolon, the last one too: quoted and fromserver come out as
    // "fromserver=s1;quoted=...;", and an empty list gives "".
    for (const auto& c : cookies) out += c.name + "=" + c.value + ";";
    return out;
  }
  std::vector<Cookie> CookiesOf(BrowserEnvironment& env, const std::string& uri) {
    auto r = f_.Await(env.GetCookies(uri));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    // A failed call is reported here and then yields an empty list.
    EXPECT_TRUE(r) << r.ErrorText();
    return r ? r.Value() : std::vector<Cookie>{};
  }
  Cookie Persistent(std::string name, std::string value) {
    Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = "127.0.0.1";
    c.path = "/";
    // The expiry one day ahead makes this a persistent cookie; without it the browser would treat
    // it as a session cookie, which need not outlive a restart.
    c.expires = static_cast<double>(std::time(nullptr) + 86400);
    return c;
  }
};

TEST_F(EnvironmentBrowser, CookiesAreSetReadBackAndSurviveARestartOnTheSameFolder) {
  auto folder = f_.NewFolder("cookies");
  // Max-Age makes the server's cookie persistent as well, so it can still be expected after the
  // restart below.
  f_.Server().Route(
      "/set", {200, "text/html", "<p>set</p>", {{"Set-Cookie", "fromserver=s1; Max-Age=86400; Path=/"}}});
  auto env = f_.Launch(folder);
  ASSERT_TRUE(env);
  auto view = f_.NewView(*env);
  ASSERT_TRUE(f_.NavigateAndWait(*view, f_.Server().Url("/set")));
  // The value is a"b\c. A quote and a backslash have to survive the escaping on the way in, on the
  // way out and on disk.
  Cookie quoted = Persistent("quoted", "a\"b\\c");
  ASSERT_TRUE(f_.Await(env->AddOrUpdateCookie(quoted)));
  Cookie other = Persistent("elsewhere", "x");
  // This domain does not match the test server's address, so the cookie is missing from the query
  // by address but counted when the address is empty: two cookies against three.
  other.domain = ".example.test";
  ASSERT_TRUE(f_.Await(env->AddOrUpdateCookie(other)));
  auto here = CookiesOf(*env, f_.Server().Url("/"));
  EXPECT_EQ(Names(here), "fromserver=s1;quoted=a\"b\\c;") << "only the cookies this address would carry";
  EXPECT_EQ(CookiesOf(*env, "").size(), 3u);
  // The page's own view of the cookies. The backslashes in the raw literal belong to the JSON form
  // that Eval returns, not to the cookie.
  EXPECT_EQ(f_.Eval(*view, "document.cookie.split('; ').sort().join('; ')"),
            R"("fromserver=s1; quoted=a\"b\\c")");

  // Closing is awaited so that the checks on the process and the folder run after the shutdown has
  // finished.
  f_.Await(env->Close());
  EXPECT_FALSE(env->IsRunning());
  EXPECT_FALSE(fs::exists(fs::path(folder) / "SingletonLock"));
  auto again = f_.Launch(folder);
  ASSERT_TRUE(again) << "a restart on the same folder succeeds";
  EXPECT_EQ(Names(CookiesOf(*again, f_.Server().Url("/"))), "fromserver=s1;quoted=a\"b\\c;");

  // Deleting with the cookie as it was added has to remove that one and leave the server's cookie
  // in place.
  Cookie gone = quoted;
  ASSERT_TRUE(f_.Await(again->DeleteCookie(gone)));
  EXPECT_EQ(Names(CookiesOf(*again, f_.Server().Url("/"))), "fromserver=s1;");
  ASSERT_TRUE(f_.Await(again->DeleteAllCookies()));
  // The empty address also covers the cookie of the other domain, which a query for the server's
  // address would not show.
  EXPECT_TRUE(CookiesOf(*again, "").empty());
  f_.Await(again->Close());
}

// Clears twice on one profile: first with the storage kinds alone, where the cookie must stay,
// then with all site data, where it must go.
TEST_F(EnvironmentBrowser, ClearingKeepsCookiesWhenAskedAndTakesThemOtherwise) {
  f_.Server().Route("/store", {200, "text/html", "<p>store</p>", {}});
  auto env = f_.Launch(f_.NewFolder("clear"));
  ASSERT_TRUE(env);
  auto view = f_.NewView(*env);
  ASSERT_TRUE(f_.NavigateAndWait(*view, f_.Server().Url("/store")));
  // One store of each sort is filled, and the trailing 1 gives the script a simple value to
  // compare.
  ASSERT_EQ(
      f_.Eval(*view, "localStorage.setItem('DSKEY', '[1]'); document.cookie = 'keep=1; max-age=9999'; 1"),
      "1");
  // The storage kinds without cookies (what clearing "storage only" asks for).
  const std::uint32_t storage_only = kDataFileSystems | kDataIndexedDb | kDataLocalStorage | kDataWebSql |
                                     kDataCacheStorage | kDataDiskCache | kDataServiceWorkers;
  // Pins the numeric value of the mask: 33055 is 0x811F, seven bits for the seven kinds named
  // above. Renumbering a flag fails here before anything is cleared.
  ASSERT_EQ(storage_only, 33055u);
  auto kept = f_.Await(env->ClearBrowsingData(storage_only));
  ASSERT_TRUE(kept) << kept.ErrorText();
  // The page is loaded again so that the values are read by a new document after the clearing.
  ASSERT_TRUE(f_.NavigateAndWait(*view, f_.Server().Url("/store")));
  EXPECT_EQ(f_.Eval(*view, "localStorage.getItem('DSKEY')"), "null");
  EXPECT_EQ(f_.Eval(*view, "document.cookie"), "\"keep=1\"");

  // Only the storage item has to be put back, since the cookie survived the first round.
  ASSERT_EQ(f_.Eval(*view, "localStorage.setItem('DSKEY', '[2]'); 1"), "1");
  auto all = f_.Await(env->ClearBrowsingData(kDataAllSite));
  ASSERT_TRUE(all) << all.ErrorText();
  ASSERT_TRUE(f_.NavigateAndWait(*view, f_.Server().Url("/store")));
  EXPECT_EQ(f_.Eval(*view, "localStorage.getItem('DSKEY')"), "null");
  EXPECT_EQ(f_.Eval(*view, "document.cookie"), "\"\"");
  f_.Await(env->Close());
}

TEST_F(EnvironmentBrowser, AnExtensionLoadedAtRunTimeSetsTheLanguageHeaderTheServerSeesAlsoInPrivate) {
  auto ext = fs::path(f_.NewFolder("ext"));
  fs::create_directories(ext);
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before a browser reads the folder.
  std::ofstream(ext / "manifest.json") << R"({"manifest_version": 3, "name": "lang", "version": "1.0",
    "permissions": ["declarativeNetRequest"], "host_permissions": ["<all_urls>"],
    "background": {"service_worker": "background.js"}})";
  // Rule ids must be unique within an extension. Removing id 1 in the same call lets the worker
  // run again without its own earlier rule getting in the way.
  std::ofstream(ext / "background.js") << R"(chrome.declarativeNetRequest.updateDynamicRules({
    removeRuleIds: [1],
    addRules: [{id: 1, priority: 1,
      action: {type: "modifyHeaders", requestHeaders: [{header: "Accept-Language", operation: "set", value: "de-DE"}]},
      condition: {urlFilter: "*", resourceTypes: ["main_frame", "sub_frame", "xmlhttprequest"]}}]});)";
  f_.Server().Route("/lang", {200, "text/html", "<p>lang</p>", {}});
  // Both modes use the same extension files but launch their own environment.
  for (bool in_private : {false, true}) {
    SCOPED_TRACE(in_private ? "private" : "normal");
    EnvironmentOptions options;
    options.browser_extensions_enabled = true;
    options.in_private = in_private;
    auto env = f_.Launch(f_.NewFolder("withext"), options);
    ASSERT_TRUE(env);
    auto id = f_.Await(env->AddBrowserExtension(ext.string()));
    ASSERT_TRUE(id) << id.ErrorText();
    // Chromium's extension ids are 32 characters long.
    EXPECT_EQ(id.Value().size(), 32u);
    auto view = f_.NewView(*env);
    // The rule applies once the extension's worker has run; each navigation asks again.
    auto language = [&] {
      // A failed navigation gives an empty string, which does not match, so the wait below simply
      // tries again.
      if (!f_.NavigateAndWait(*view, f_.Server().Url("/lang"))) return std::string();
      auto seen = f_.Server().RequestsFor("/lang");
      // The newest request counts. Earlier ones may have been sent before the rule was in force,
      // or in the previous pass of the loop.
      return seen.empty() ? std::string() : seen.back().headers["accept-language"];
    };
    EXPECT_TRUE(f_.RunUntil([&] { return language() == "de-DE"; }));
    f_.Await(env->Close());
  }

  auto plain = f_.Launch(f_.NewFolder("noext"));
  ASSERT_TRUE(plain);
  // Default options leave extensions off, so the same folder that loaded above must now be
  // refused.
  EXPECT_FALSE(f_.Await(plain->AddBrowserExtension(ext.string()))) << "extensions need the option";
  f_.Await(plain->Close());
}

// Both views load the same address, so the origin is identical and only the user-data folder can
// keep their storage and cookies apart.
TEST_F(EnvironmentBrowser, TwoFoldersAreIsolatedAndABusyFolderIsRefusedAtOnce) {
  f_.Server().Route("/iso", {200, "text/html", "<p>iso</p>", {}});
  auto folder_a = f_.NewFolder("a");
  auto a = f_.Launch(folder_a);
  auto b = f_.Launch(f_.NewFolder("b"));
  ASSERT_TRUE(a && b);
  auto va = f_.NewView(*a);
  auto vb = f_.NewView(*b);
  ASSERT_TRUE(f_.NavigateAndWait(*va, f_.Server().Url("/iso")));
  ASSERT_TRUE(f_.NavigateAndWait(*vb, f_.Server().Url("/iso")));
  ASSERT_EQ(f_.Eval(*va, "localStorage.setItem('k', 'a'); document.cookie = 'who=a; max-age=999'; 1"), "1");
  EXPECT_EQ(f_.Eval(*vb, "localStorage.getItem('k')"), "null");
  EXPECT_EQ(f_.Eval(*vb, "document.cookie"), "\"\"");
  // A second view of one environment shares its profile.
  auto va2 = f_.NewView(*a);
  ASSERT_TRUE(f_.NavigateAndWait(*va2, f_.Server().Url("/iso")));
  // The two values are joined: "a" from storage and "who=a" from the cookie give "awho=a".
  EXPECT_EQ(f_.Eval(*va2, "localStorage.getItem('k') + document.cookie"), "\"awho=a\"");

  EnvironmentOptions same;
  same.user_data_folder = folder_a;
  // The launcher is called directly because the test needs the error text of the refusal.
  // Environment a is still running on the folder at this point.
  auto busy = f_.Await(f_.Launcher().CreateEnvironment(same));
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.ErrorText().find("in use"), std::string::npos);
  f_.Await(a->Close());
  f_.Await(b->Close());
}

TEST_F(EnvironmentBrowser, ARestartWaitsForTheOldBrowserToExitAndLeavesNoProcessBehind) {
  auto folder = f_.NewFolder("restart");
  // Pid is reached through the Chromium class; the cast gives null for another implementation, and
  // the next line stops the test then.
  auto env = std::dynamic_pointer_cast<chromium::ChromiumEnvironment>(f_.Launch(folder));
  ASSERT_TRUE(env);
  // The id is taken before the close, to be checked once the process should be gone.
  pid_t old_pid = env->Pid();
  ASSERT_GT(old_pid, 0);
  // Close is not awaited before the next launch, as a restart button would do it.
  auto closing = env->Close();
  auto again = f_.Launch(folder);
  ASSERT_TRUE(again) << "the launch waited for the old browser";
  // Nothing has awaited this result, so its being done shows that the launch returned after the
  // old close had completed.
  EXPECT_TRUE(closing.Done());
  EXPECT_FALSE(env->IsRunning());
  // The old browser was reaped: no zombie, no process of that id that is ours.
  EXPECT_EQ(::waitpid(old_pid, nullptr, WNOHANG), -1);
  auto view = f_.NewView(*again);
  ASSERT_TRUE(view);
  EXPECT_EQ(f_.Eval(*view, "1 + 1"), "2");
  f_.Await(again->Close());
}

TEST_F(EnvironmentBrowser, AnEnvironmentDroppedWithoutCloseStillKeepsItsCookies) {
  auto folder = f_.NewFolder("dropped");
  {
    // The handle lives in this block alone and is dropped at its end without a Close. The cookie
    // must still reach the folder for the next launch to find.
    auto env = f_.Launch(folder);
    ASSERT_TRUE(env);
    ASSERT_TRUE(f_.Await(env->AddOrUpdateCookie(Persistent("kept", "1"))));
  }
  auto again = f_.Launch(folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(Names(CookiesOf(*again, "")), "kept=1;");
  f_.Await(again->Close());
}

TEST_F(EnvironmentBrowser, ABrowserKilledFromOutsideIsReportedAndItsViewsClose) {
  auto folder = f_.NewFolder("killed");
  auto env = std::dynamic_pointer_cast<chromium::ChromiumEnvironment>(f_.Launch(folder));
  ASSERT_TRUE(env);
  auto view = f_.NewView(*env);
  bool exited = false, closed = false;
  // Both handlers are attached before the signal is sent, so neither event can be missed.
  env->BrowserProcessExited().Add([&] { exited = true; });
  view->Closed().Add([&] { closed = true; });
  ::kill(env->Pid(), SIGKILL);
  ASSERT_TRUE(f_.RunUntil([&] { return exited; }));
  // There is no further wait for this flag: the view must have reported its closing by the time
  // the wait for the exit ends.
  EXPECT_TRUE(closed);
  // A call on a view whose browser is gone has to complete with a failure, not stay pending.
  EXPECT_FALSE(f_.Await(view->ExecuteScript("1")));
  EXPECT_FALSE(fs::exists(fs::path(folder) / "SingletonLock")) << "no stale lock";
  auto again = f_.Launch(folder);
  ASSERT_TRUE(again);
  f_.Await(again->Close());
}

TEST_F(EnvironmentBrowser, AFolderHeldByABrowserThisProgramDidNotRegisterFailsAtOnce) {
  // A browser on the folder that the registry does not know (another copy of the program).
  auto folder = f_.NewFolder("foreign");
  EnvironmentOptions options;
  options.user_data_folder = folder;
  fs::create_directories(folder);
  // The same options serve this command line and the later launch, so both aim at the same folder.
  auto argv = chromium::BuildChromiumArgv(BrowserFixture::TestConfig(), options, {::geteuid() == 0, false, {}});
  ASSERT_TRUE(argv);
  int write_fd = -1, read_fd = -1;
  // The process is started beneath the launcher, which is what keeps it out of the registry. Spawn
  // fills in the two pipe ends that the connection then uses.
  auto foreign = chromium::ChromiumProcess::Spawn(f_.Dispatcher(), argv.Value(), false, write_fd, read_fd);
  ASSERT_TRUE(foreign) << foreign.ErrorText();
  auto cdp = std::make_shared<chromium::CdpConnection>(f_.Dispatcher());
  cdp->Open(write_fd, read_fd);
  // The answer shows that the browser is up, so the second launch meets a running one and does not
  // race with its start.
  ASSERT_TRUE(f_.Await(cdp->Call("Browser.getVersion")));
  auto second = f_.Await(f_.Launcher().CreateEnvironment(options));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.ErrorText(), "the user-data folder is in use by another browser");
  // The connection is dropped before the process whose pipes it talks over.
  cdp.reset();
  foreign.Value().reset();
}

TEST_F(EnvironmentBrowser, LocalServicesAreAllowedForTheListedOriginsOnly) {
  f_.Server().Route("/shop", {200, "text/html", "<p>shop</p>", {}});
  for (bool in_private : {false, true}) {
    SCOPED_TRACE(in_private ? "private" : "normal");
    EnvironmentOptions options;
    options.local_network_access_origins = {f_.Server().Url("")};  // "http://127.0.0.1:<port>"
    options.in_private = in_private;
    auto env = f_.Launch(f_.NewFolder("lna"), options);
    ASSERT_TRUE(env);
    auto view = f_.NewView(*env);
    // Loads the address and returns the permission state as JSON text. The query answers through a
    // promise, so the script parks the state in window.lna and the wait polls until it is no
    // longer null; the closing 0 keeps the promise from being the script's value.
    auto state = [&](const std::string& url) {
      if (!f_.NavigateAndWait(*view, url)) return std::string("no page");
      f_.Eval(*view,
              "window.lna = null; navigator.permissions.query({name: 'loopback-network'})"
              ".then(r => { window.lna = r.state; }); 0");
      f_.RunUntil([&] { return f_.Eval(*view, "window.lna") != "null"; });
      return f_.Eval(*view, "window.lna");
    };
    EXPECT_EQ(state(f_.Server().Url("/shop")), "\"granted\"");
    // Any other origin is left to the browser's own rule (it is not granted).
    EXPECT_NE(state("http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" +
                    std::to_string(f_.Server().Port()) + "/shop"),
              "\"granted\"");
    f_.Await(env->Close());
  }
}

TEST_F(EnvironmentBrowser, APrivateProfileKeepsNothingAfterARestartAndANormalOneKeepsItsData) {
  f_.Server().Route("/keep", {200, "text/html", "<p>keep</p>", {}});
  struct Case {
    const char* name;
    const char* arguments;
    // Whether a later normal start on the same folder must find the stored data.
    bool kept;
  } cases[] = {
      {"private", "--lang=de --incognito", false},
      {"normal", "--lang=de", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = f_.NewFolder(c.name);
    EnvironmentOptions options;
    // Private mode is asked for through the browser arguments here, not through the in_private
    // option.
    options.additional_browser_arguments = c.arguments;
    auto env = f_.Launch(folder, options);
    ASSERT_TRUE(env);
    auto view = f_.NewView(*env);
    ASSERT_TRUE(view);
    ASSERT_TRUE(f_.NavigateAndWait(*view, f_.Server().Url("/keep")));
    ASSERT_EQ(f_.Eval(*view, "localStorage.setItem('k', 'v'); document.cookie = 'page=1; max-age=86400'; 1"),
              "1");
    // The environment's cookie calls work on the views' own context, both ways.
    ASSERT_TRUE(f_.Await(env->AddOrUpdateCookie(Persistent("env", "2"))));
    // page was set by the script and env by the call, so finding both here, and again from the
    // page below, shows that the two sides use one cookie store.
    EXPECT_EQ(Names(CookiesOf(*env, f_.Server().Url("/"))), "env=2;page=1;");
    EXPECT_EQ(Names(CookiesOf(*env, "")), "env=2;page=1;");
    EXPECT_EQ(f_.Eval(*view, "document.cookie.split('; ').sort().join('; ')"), R"("env=2; page=1")");
    // A second view shares it.
    auto second = f_.NewView(*env);
    ASSERT_TRUE(f_.NavigateAndWait(*second, f_.Server().Url("/keep")));
    EXPECT_EQ(f_.Eval(*second, "localStorage.getItem('k')"), "\"v\"");
    f_.Await(env->Close());

    // What the folder itself holds, seen by a normal start on it.
    EnvironmentOptions plain;
    // Without --incognito this start opens the folder's normal profile, so anything the private
    // run had written there would show.
    plain.additional_browser_arguments = "--lang=de";
    auto again = f_.Launch(folder, plain);
    ASSERT_TRUE(again);
    auto look = f_.NewView(*again);
    ASSERT_TRUE(f_.NavigateAndWait(*look, f_.Server().Url("/keep")));
    EXPECT_EQ(f_.Eval(*look, "localStorage.getItem('k')"), c.kept ? "\"v\"" : "null");
    EXPECT_EQ(Names(CookiesOf(*again, "")), c.kept ? "env=2;page=1;" : "");
    f_.Await(again->Close());
    // And a private start again begins empty whatever the folder holds.
    auto fresh = f_.Launch(folder, options);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Names(CookiesOf(*fresh, "")), c.kept ? "env=2;page=1;" : "");
    f_.Await(fresh->Close());
  }
}

TEST_F(EnvironmentBrowser, APrivateProfileStillGoesThroughItsProxyAndClearsItsData) {
  // The test server stands in for the profile's forwarder: a request through a proxy names
  // its whole address.
  f_.Server().Route("http://shop.proxied.test/p", {200, "text/html", "<p>through the proxy</p>", {}});
  EnvironmentOptions options;
  options.additional_browser_arguments =
      "--incognito --proxy-server=http://127.0.0.1:" + std::to_string(f_.Server().Port());
  auto env = f_.Launch(f_.NewFolder("proxied"), options);
  ASSERT_TRUE(env);
  auto view = f_.NewView(*env);
  ASSERT_TRUE(f_.NavigateAndWait(*view, "http://shop.proxied.test/p"));
  // The request arriving here under its full address shows that private mode did not bypass the
  // proxy.
  EXPECT_EQ(f_.Server().RequestsFor("http://shop.proxied.test/p").size(), 1u);
  ASSERT_EQ(f_.Eval(*view, "localStorage.setItem('k', 'v'); document.cookie = 'c=1; max-age=999'; 1"), "1");
  // The clearing has to act on the private context that the view uses; clearing the folder's
  // normal profile would leave both values in place.
  auto cleared = f_.Await(env->ClearBrowsingData(kDataAllSite));
  ASSERT_TRUE(cleared) << cleared.ErrorText();
  ASSERT_TRUE(f_.NavigateAndWait(*view, "http://shop.proxied.test/p"));
  EXPECT_EQ(f_.Eval(*view, "localStorage.getItem('k')"), "null");
  EXPECT_EQ(f_.Eval(*view, "document.cookie"), "\"\"");
  f_.Await(env->Close());
}

}  // namespace

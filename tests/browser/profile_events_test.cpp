// A profile's page messages, page events and cookies in real headless Chromium, with pages
// served on 127.0.0.1 (and on other.test, mapped to it, as a second site).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/json.hpp>
#include <ctime>
#include <filesystem>

#include "browser/cookie_list_json.h"
#include "browser/page_event_handler.h"
#include "browser/profile_cookies.h"
#include "browser_fixture.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using namespace ZorvWeb::browser;
using platform::BrowserEnvironment;
using platform::Cookie;
using platform::CookieSameSite;
using platform::WebView;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;
namespace fs = std::filesystem;

namespace {

std::string OtherUrl(BrowserFixture& f, const std::string& path) {
  return "http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" + std::to_string(f.Server().Port()) + path;
}

class ProfileEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = f_.Launch(folder_);
    ASSERT_TRUE(env_);
    view_ = f_.NewView(*env_);
    ASSERT_TRUE(view_);
    tool_.mdWiewMode = std::make_shared<DWiewMode>();
    auto items = MakeVector<EdgeControlModel>();
    items->Append(std::make_shared<EdgeControlModel>());
    tool_.mdWiewMode->Items(items);
    profile_ = items->GetAt(0);
  }
  void TearDown() override {
    handler_.reset();
    if (env_) f_.Await(env_->Close());
  }
  void Attach() {
    PageEventHooks hooks;
    hooks.start_shipping = [this] { ++shipping_; };
    hooks.save_favorites = [this](const std::string& m) { favorites_.push_back(m); };
    handler_ = std::make_unique<PageEventHandler>(view_, profile_, tool_, f_.Dispatcher(), state_, hooks, true);
  }
  std::vector<Cookie> Sorted(std::vector<Cookie> cookies) {
    std::sort(cookies.begin(), cookies.end(), [](const Cookie& a, const Cookie& b) { return a.name < b.name; });
    return cookies;
  }
  std::vector<Cookie> Read(const std::string& list) {
    auto r = ReadCookieList(list, 0);
    EXPECT_TRUE(r) << r.ErrorText() << "\n" << list;
    return r ? Sorted(r.Value()) : std::vector<Cookie>{};
  }

  BrowserFixture f_;
  std::string folder_ = f_.NewFolder("profile");
  std::shared_ptr<BrowserEnvironment> env_;
  std::shared_ptr<WebView> view_;
  Tool tool_;
  EdgeControlModelPtr profile_;
  PageMessageState state_;
  std::unique_ptr<PageEventHandler> handler_;
  int shipping_ = 0;
  std::vector<std::string> favorites_;
};

TEST_F(ProfileEvents, CookiesImportedAreWhatThePageSeesAndExportAsImported) {
  f_.Server().Route("/shop/page", {200, "text/html; charset=utf-8", "<p>shop</p>", {}});
  f_.Server().Route("/shop/echo", {200, "text/plain", "echo", {}});
  const double expiry = static_cast<double>(std::time(nullptr) / 60 * 60 + 30 * 86400) + 0.5;
  auto make = [&](std::string name, std::string value, std::string path = "/shop") {
    Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = "127.0.0.1";
    c.path = std::move(path);
    c.expires = expiry;
    return c;
  };
  Cookie session = make("session", "a\"b\\c");
  session.expires = -1;
  Cookie http_only = make("httponly", "secret");
  http_only.http_only = true;
  Cookie strict = make("strict", "s");
  strict.same_site = CookieSameSite::Strict;
  Cookie lax = make("lax", "中文");
  lax.same_site = CookieSameSite::Lax;
  Cookie none = make("none", "n");
  none.same_site = CookieSameSite::None;
  none.secure = true;
  Cookie root = make("root", "r", "/");
  Cookie chips = make("chips", "c");
  chips.secure = true;
  chips.same_site = CookieSameSite::None;
  chips.partition_site = "http://127.0.0.1";
  Cookie elsewhere = make("elsewhere", "e", "/other");
  const std::vector<Cookie> imported{session, http_only, strict, lax, none, root, chips, elsewhere};

  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/shop/page")));
  auto status = f_.Await(ImportCookieList(*env_, WriteCookieList(imported), static_cast<double>(std::time(nullptr))));
  ASSERT_TRUE(status) << status.ErrorText();

  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/shop/page")));
  EXPECT_EQ(f_.Eval(*view_, "document.cookie.split('; ').sort().join('; ')"),
            R"("chips=c; lax=中文; none=n; root=r; session=a\"b\\c; strict=s")")
      << "every cookie of the path but the HttpOnly one";
  ASSERT_EQ(f_.Eval(*view_, "fetch('/shop/echo').then(r => r.text()).then(t => { window.echoed = t; }); 1"), "1");
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*view_, "window.echoed || null") == "\"echo\""; }));
  auto echoed = f_.Server().RequestsFor("/shop/echo");
  ASSERT_FALSE(echoed.empty());
  EXPECT_NE(echoed.back().headers["cookie"].find("httponly=secret"), std::string::npos)
      << "the HttpOnly cookie goes to the server: " << echoed.back().headers["cookie"];

  auto profile = std::make_shared<EdgeControlModel>();
  auto exported = f_.Await(ExportProfileCookies(*env_, view_->Source(), profile));
  ASSERT_TRUE(exported) << exported.ErrorText();
  std::vector<Cookie> expected{session, http_only, strict, lax, none, root, chips};
  auto got = Read(profile->DCCK());
  expected = Sorted(expected);
  ASSERT_EQ(got.size(), expected.size()) << profile->DCCK();
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(SameCookie(got[i], expected[i])) << expected[i].name << " came back as\n" << profile->DCCK();
  }
  EXPECT_EQ(WriteCookieList(got), WriteCookieList(expected));
}

TEST_F(ProfileEvents, DomainAndHostCookiesStayApartAndAShortListLivesOneDay) {
  f_.Server().Route("/site", {200, "text/html; charset=utf-8", "<p>site</p>", {}});
  const std::string list =
      R"([{"name":"host","value":"1","domain":"other.test","path":"/","httpOnly":false,"secure":false},)"
      R"({"name":"dom","value":"2","domain":".other.test","path":"","httpOnly":false,"secure":false}])";
  const double before = static_cast<double>(std::time(nullptr));
  profile_->DRCK(list);
  auto status = f_.Await(ImportProfileCookies(*env_, profile_, before));
  ASSERT_TRUE(status) << status.ErrorText();
  ASSERT_TRUE(f_.NavigateAndWait(*view_, OtherUrl(f_, "/site")));
  EXPECT_EQ(f_.Eval(*view_, "document.cookie.split('; ').sort().join('; ')"), R"("dom=2; host=1")");

  auto exported = f_.Await(ExportCookieList(*env_, view_->Source()));
  ASSERT_TRUE(exported) << exported.ErrorText();
  auto got = Read(exported.Value());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "dom");
  EXPECT_EQ(got[0].domain, ".other.test");
  EXPECT_EQ(got[0].path, "/");
  EXPECT_EQ(got[1].domain, "other.test");
  for (const auto& c : got) {
    EXPECT_NEAR(c.expires, before + 86400, 1.0) << c.name << ": one day from the import";
  }
  EXPECT_EQ(f_.Await(ExportCookieList(*env_, f_.Server().Url("/site"))).ValueOr("?"), "[]")
      << "another host's page carries none of them";

  f_.Await(env_->Close());
  struct stat st {};
  ASSERT_EQ(::stat((fs::path(folder_) / "Default" / "Cookies").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the cookie store is the user's alone";
}

TEST_F(ProfileEvents, ABadListChangesNothingInTheBrowser) {
  const std::string list =
      R"([{"name":"a","value":"1","domain":"127.0.0.1","path":"/","httpOnly":false,"secure":false},)"
      R"({"name":"b","value":"2","domain":"127.0.0.1","path":"/","httpOnly":false,"secure":false},)"
      R"({"name":"c","value":"3","domain":"127.0.0.1","path":"/","httpOnly":false}])";
  auto status = f_.Await(ImportCookieList(*env_, list, static_cast<double>(std::time(nullptr))));
  ASSERT_FALSE(status);
  EXPECT_NE(status.ErrorText().find("secure"), std::string::npos) << status.ErrorText();
  auto all = f_.Await(env_->GetCookies(""));
  ASSERT_TRUE(all);
  EXPECT_TRUE(all.Value().empty());
}

TEST_F(ProfileEvents, MessagesOfTheTopDocumentReachTheClassifierAndAFramesDoNot) {
  f_.Server().Route("/frame", {200, "text/html; charset=utf-8",
                               "<script>window.chrome.webview.postMessage('qudogaochuizi,frame,x,y,伪造');"
                               "window.chrome.webview.postMessage('qudoscj-frame');"
                               "parent.postMessage('sent', '*');</script>",
                               {}});
  f_.Server().Route(
      "/chat", {200, "text/html; charset=utf-8",
                "<script>window.addEventListener('message', e => {"
                "  if (e.data !== 'sent') return;"
                "  window.chrome.webview.postMessage('qudogaochuizi,conv1,买家!,u9,你好');"
                "  window.chrome.webview.postMessage('qudogaochuizifh,conv1,u9,已付款');"
                "  window.chrome.webview.postMessage('qudoscj-market');"
                "  window.chrome.webview.postMessage({not: 'a string'});"
                "  window.chrome.webview.postMessage('keydown');"
                "});</script>"
                "<iframe src='" + OtherUrl(f_, "/frame") + "'></iframe>",
                {}});
  profile_->IsAifh(true);
  tool_.TickCount = 17;
  Attach();
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/chat")));
  ASSERT_TRUE(f_.RunUntil([&] { return tool_.ActiveTick == 17; }));
  // One more round trip through the top document for anything of the frame still on its way.
  ASSERT_EQ(f_.Eval(*view_, "window.chrome.webview.postMessage('mousemove'); 1"), "1");
  tool_.TickCount = 18;
  ASSERT_EQ(f_.Eval(*view_, "window.chrome.webview.postMessage('mousemove'); 1"), "1");
  ASSERT_TRUE(f_.RunUntil([&] { return tool_.ActiveTick == 18; }));

  EXPECT_EQ(profile_->MsgC(), 2);
  EXPECT_EQ(profile_->MColor(), kUnreadColor);
  EXPECT_EQ(tool_.LastAiMsg, "fh,conv1,u9,已付款");
  EXPECT_EQ(state_.last_report, "qudogaochuizifh,conv1,u9,已付款");
  EXPECT_EQ(shipping_, 1);
  EXPECT_TRUE(favorites_.empty()) << "neither the marketplace page nor a frame writes favourites";
  EXPECT_EQ(tool_.mdWiewMode->MsgC(), "您有新消息（2）");
}

TEST_F(ProfileEvents, TheFavouritesPageHandsOverItsData) {
  Attach();
  handler_->ShowingFavoritesPage();
  ASSERT_TRUE(view_->NavigateToString(
      "<title>收藏</title><script>window.chrome.webview.postMessage('qudoscj-{\"x\":\"<\\/script>\"}');</script>"));
  ASSERT_TRUE(f_.RunUntil([&] { return !favorites_.empty(); }));
  EXPECT_EQ(favorites_[0], "qudoscj-{\"x\":\"</script>\"}");
}

TEST_F(ProfileEvents, TheUserIdHeaderArrivesUnchangedAsText) {
  const std::string hostile = "\";window.pwned=1;//</script>'`${x}";
  f_.Server().Route("/app", {200, "text/html; charset=utf-8", "<script>window.vrelk_REDHDERS = {};</script>", {}});
  f_.Server().Route("/api", {200, "application/json", "{}", {{"x-air-pt-value", hostile}}});
  Attach();
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/app")));
  ASSERT_EQ(f_.Eval(*view_, "fetch('/api'); 1"), "1");
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*view_, "vrelk_REDHDERS.USERID || null") != "null"; }));
  EXPECT_EQ(f_.Eval(*view_, "vrelk_REDHDERS.USERID === " +
                                boost::json::serialize(boost::json::value(boost::json::string_view(hostile)))),
            "true");
  EXPECT_EQ(f_.Eval(*view_, "typeof window.pwned"), "\"undefined\"");
}

TEST_F(ProfileEvents, ANewWindowOpensInTheSameView) {
  f_.Server().Route("/list", {200, "text/html; charset=utf-8", "<p>list</p>", {}});
  f_.Server().Route("/item", {200, "text/html; charset=utf-8", "<p>item</p>", {}});
  Attach();
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/list")));
  // Opened after the script returned: the navigation it starts could otherwise take the
  // script's context, and its answer, with it.
  ASSERT_EQ(f_.Eval(*view_, "setTimeout(() => window.open('/item'), 0); 1"), "1");
  ASSERT_TRUE(f_.RunUntil([&] { return view_->Source() == f_.Server().Url("/item"); }));
  EXPECT_FALSE(view_->IsClosed());
}

// A sign-in page in a pop-up: it says hello to its opener, waits for the answer and closes.
const char kOpenerPage[] =
    "<button id=b style='position:absolute;left:0;top:0;width:200px;height:200px'>sign in</button><script>"
    "window.heard = [];"
    "addEventListener('message', e => { heard.push(e.data); if (e.data === 'hello') e.source.postMessage('ok', '*'); });"
    "b.onclick = () => { window.popup = window.open('/signin', 'signin', 'width=420,height=520'); };"
    "</script>";
const char kSignInPage[] =
    "<title>sign in</title><p>sign in</p><script>"
    "addEventListener('message', e => { if (e.data === 'ok') { opener.postMessage('signed-in', '*'); close(); } });"
    "opener.postMessage('hello', '*');"
    "</script>";

TEST_F(ProfileEvents, ASignInPopUpGetsAWindowOfItsOwnTalksToItsOpenerAndClosesItself) {
  f_.Server().Route("/opener", {200, "text/html; charset=utf-8", kOpenerPage, {}});
  f_.Server().Route("/first", {200, "text/html; charset=utf-8", "<p>first</p>", {}});
  f_.Server().Route("/signin", {200, "text/html; charset=utf-8", kSignInPage, {}});
  Attach();
  std::vector<platform::PopupWindowOpenedArgs> opened;
  view_->PopupWindowOpened().Add([&](const platform::PopupWindowOpenedArgs& a) { opened.push_back(a); });
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/first")));
  // A pop-up a script opens by itself is blocked by the browser; its request still opens the
  // page in the tab, and leaves nothing behind that a later window would be taken for.
  ASSERT_EQ(f_.Eval(*view_, "setTimeout(() => window.open('/opener', 'x', 'width=300,height=300'), 0); 1"), "1");
  ASSERT_TRUE(f_.RunUntil([&] { return view_->Source() == f_.Server().Url("/opener"); }));
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*view_, "typeof window.heard") == "\"object\""; }));

  f_.ClickAt(*view_, 50, 50);
  ASSERT_TRUE(f_.RunUntil([&] { return !opened.empty(); }));
  ASSERT_EQ(opened.size(), 1u);
  const auto popup = opened.front().view;
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->Placement(), platform::ViewPlacement::OwnWindow);
  EXPECT_NE(popup->Surface(), nullptr);
  EXPECT_EQ(opened.front().uri, f_.Server().Url("/signin"));
  EXPECT_EQ(opened.front().width, 420);
  EXPECT_EQ(opened.front().height, 520);
  bool closed = false;
  popup->Closed().Add([&] { closed = true; });
  ASSERT_TRUE(f_.RunUntil([&] { return closed; })) << "the pop-up closes itself";
  EXPECT_TRUE(popup->IsClosed());
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*view_, "heard.join()") == "\"hello,signed-in\""; }));
  EXPECT_EQ(f_.Eval(*view_, "window.popup.closed"), "true");
  EXPECT_EQ(view_->Source(), f_.Server().Url("/opener"));
}

TEST_F(ProfileEvents, ASignInPopUpOfAPageNothingShowsOpensInTheTab) {
  f_.Server().Route("/opener", {200, "text/html; charset=utf-8", kOpenerPage, {}});
  f_.Server().Route("/signin", {200, "text/html; charset=utf-8", "<p>sign in</p>", {}});
  Attach();
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/opener")));
  f_.ClickAt(*view_, 50, 50);
  ASSERT_TRUE(f_.RunUntil([&] { return view_->Source() == f_.Server().Url("/signin"); }));
}

TEST_F(ProfileEvents, APopUpWithoutItsOpenerOpensInTheSameView) {
  f_.Server().Route("/opener",
                    {200, "text/html; charset=utf-8",
                     "<button id=b style='position:absolute;left:0;top:0;width:200px;height:200px'>go</button>"
                     "<script>b.onclick = () => window.open('/item', 'i', 'width=420,height=520,noopener');</script>",
                     {}});
  f_.Server().Route("/item", {200, "text/html; charset=utf-8", "<p>item</p>", {}});
  Attach();
  int opened = 0;
  view_->PopupWindowOpened().Add([&](const platform::PopupWindowOpenedArgs&) { ++opened; });
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/opener")));
  f_.ClickAt(*view_, 50, 50);
  ASSERT_TRUE(f_.RunUntil([&] { return view_->Source() == f_.Server().Url("/item"); }));
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(view_->IsClosed());
}

}  // namespace

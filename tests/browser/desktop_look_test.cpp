// A profile's browser looks like a desktop browser, in every target it runs: the page, a
// frame from another site (another process), a pop-up, dedicated, shared and service workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "browser_fixture.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;

namespace {

namespace json = boost::json;

// What one target reports about itself: its user agent, its brands, and what a document
// script of the profile left before the target's own code ran.
constexpr const char* kProbe = R"JS(
  const probe = () => ({
    ua: navigator.userAgent,
    brands: navigator.userAgentData ? navigator.userAgentData.brands.map(b => b.brand + '/' + b.version).join(',') : null,
    early: self.earlyMark || null,
    documentOnly: self.documentOnly || null,
  });
)JS";

std::string Page(const std::string& other_origin) {
  return std::string("<script>") + kProbe + R"JS(
  window.res = {page: probe()};
  res.page.webdriver = navigator.webdriver;
  res.page.dark = matchMedia('(prefers-color-scheme: dark)').matches;
  window.addEventListener('message', e => { if (e.data && e.data.frame) res.frame = e.data.frame; });
  new Worker('/worker.js').onmessage = e => res.worker = e.data;
  const shared = new SharedWorker('/shared.js');
  shared.port.onmessage = e => res.shared = e.data;
  shared.port.start();
  navigator.serviceWorker.register('/service.js').then(() => navigator.serviceWorker.ready).then(reg => {
    navigator.serviceWorker.onmessage = e => res.service = e.data;
    reg.active.postMessage('probe');
  });
  fetch('/echo?from=page');
  </script>
  <iframe src=")JS" + other_origin + R"JS(/frame"></iframe>
  <button id=open style="position:absolute;left:0;top:0;width:300px;height:300px"
    onclick="window.pop = window.open('/popup', 'pop', 'popup')">open</button>)JS";
}

const std::string kFrame = std::string("<script>") + kProbe +
                           "const seen = probe(); fetch('/echo?from=frame'); new Worker('/worker.js?in=frame-').onmessage = "
                           "e => { seen.worker = e.data; parent.postMessage({frame: seen}, '*'); };</script>";
const std::string kPopup = std::string("<script>") + kProbe +
                           "window.res = probe(); res.size = [innerWidth, innerHeight, screen.width]; "
                           "res.confirmed = confirm('go on?'); "
                           "new Worker('/worker.js').onmessage = e => res.worker = e.data;</script>";
// A worker names the document that started it, so the server tells the page's from the frame's.
const std::string kWorker = std::string(kProbe) +
                            "fetch('/echo?from=' + (new URL(location.href).searchParams.get('in') || '') + 'worker');"
                            " postMessage(probe());";
const std::string kShared =
    std::string(kProbe) + "fetch('/echo?from=shared'); onconnect = e => e.ports[0].postMessage(probe());";
const std::string kService = std::string(kProbe) +
                             "addEventListener('message', e => { fetch('/echo?from=service'); "
                             "e.source.postMessage(probe()); });";

const std::string kEdgeOfWindows =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/156.0.0.0 Safari/537.36";

struct Profile {
  const char* name;
  bool overrides;
};
void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

class DesktopLook : public ::testing::TestWithParam<Profile> {
 protected:
  void SetUp() override {
    auto& s = f_.Server();
    other_ = "http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" + std::to_string(s.Port());
    s.Route("/page", {200, "text/html", Page(other_), {}});
    s.Route("/frame", {200, "text/html", kFrame, {}});
    s.Route("/popup", {200, "text/html", kPopup, {}});
    s.Route("/worker.js", {200, "text/javascript", kWorker, {}});
    s.Route("/shared.js", {200, "text/javascript", kShared, {}});
    s.Route("/service.js", {200, "text/javascript", kService, {}});
    s.Route("/echo", {200, "text/plain", "ok", {}});
    f_.ServeBotd();
    EnvironmentOptions options;
    if (GetParam().overrides) {
      options.user_agent = kEdgeOfWindows;
      options.color_scheme = ColorScheme::Dark;
      options.screen_width = 1600;
      options.screen_height = 900;
      options.taskbar_height = 48;
    }
    env_ = f_.Launch(f_.NewFolder(GetParam().name), std::move(options));
    ASSERT_TRUE(env_);
    view_ = f_.NewView(*env_);
    ASSERT_TRUE(view_);
    if (GetParam().overrides) {
      json::object metadata{{"brands", json::array{{{"brand", "Not:A-Brand"}, {"version", "8"}},
                                                   {{"brand", "Chromium"}, {"version", "156"}}}},
                            {"fullVersion", "156.0.8078.149"},
                            {"platform", "Windows"},
                            {"platformVersion", "15.0.0"},
                            {"architecture", "x86"},
                            {"bitness", "64"},
                            {"model", ""},
                            {"mobile", false}};
      json::object agent{{"userAgent", kEdgeOfWindows}, {"platform", "Win32"}, {"userAgentMetadata", metadata}};
      auto set = f_.Await(view_->CallDevToolsProtocolMethod("Network.setUserAgentOverride", json::serialize(agent)));
      ASSERT_TRUE(set) << set.ErrorText();
      json::object metrics{{"width", 1111},     {"height", 666},      {"deviceScaleFactor", 1},
                           {"mobile", false},   {"screenWidth", 1600}, {"screenHeight", 900}};
      set = f_.Await(
          view_->CallDevToolsProtocolMethod("Emulation.setDeviceMetricsOverride", json::serialize(metrics)));
      ASSERT_TRUE(set) << set.ErrorText();
    }
    auto added = f_.Await(view_->AddScriptToExecuteOnDocumentAndWorkerCreated(
        "self.earlyMark = (self.earlyMark || 0) + 1;"));
    ASSERT_TRUE(added) << added.ErrorText();
    added = f_.Await(view_->AddScriptToExecuteOnDocumentCreated("self.documentOnly = 1;"));
    ASSERT_TRUE(added) << added.ErrorText();
  }
  void TearDown() override {
    if (view_) view_->Close();
    if (env_) f_.Await(env_->Close());
  }
  bool Has(const std::string& script) { return f_.Eval(*view_, script) == "true"; }

  BrowserFixture f_;
  std::string other_;
  std::shared_ptr<BrowserEnvironment> env_;
  std::shared_ptr<WebView> view_;
};

TEST_P(DesktopLook, EveryTargetHasThePagesUserAgentAndNoneSaysHeadless) {
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/page")));
  ASSERT_TRUE(f_.RunUntil([&] { return Has("!!(res.frame && res.worker && res.shared && res.service)"); }))
      << f_.Eval(*view_, "res");
  auto res = json::parse(f_.Eval(*view_, "res")).as_object();
  const auto& page = res.at("page").as_object();
  std::string ua(page.at("ua").as_string());
  EXPECT_EQ(ua.find("Headless"), std::string::npos) << ua;
  if (GetParam().overrides) {
    EXPECT_EQ(ua, kEdgeOfWindows);
  }
  EXPECT_EQ(page.at("brands"), json::value("Not:A-Brand/8,Chromium/156"));
  EXPECT_EQ(page.at("webdriver"), json::value(false));
  EXPECT_EQ(page.at("dark"), json::value(GetParam().overrides));
  for (const char* target : {"frame", "worker", "shared", "service"}) {
    const auto& seen = res.at(target).as_object();
    EXPECT_EQ(seen.at("ua"), page.at("ua")) << target;
    // The other site's frame is no secure context (plain http on a name), so it has no
    // userAgentData, as in any browser.
    if (std::string_view(target) != "frame") {
      EXPECT_EQ(seen.at("brands"), page.at("brands")) << target;
    }
  }
  // The profile's document script ran first, once, in the page, the other site's frame and
  // every kind of worker, the frame's own worker included; a script for documents only
  // stayed out of the workers.
  const auto& frame_worker = res.at("frame").as_object().at("worker").as_object();
  EXPECT_EQ(frame_worker.at("ua"), page.at("ua"));
  EXPECT_EQ(frame_worker.at("early"), json::value(1));
  EXPECT_EQ(frame_worker.at("documentOnly"), json::value(nullptr));
  for (const char* target : {"page", "frame", "worker", "shared", "service"}) {
    const auto& seen = res.at(target).as_object();
    EXPECT_EQ(seen.at("early"), json::value(1)) << target;
    bool document = std::string_view(target) == "page" || std::string_view(target) == "frame";
    EXPECT_EQ(seen.at("documentOnly"), document ? json::value(1) : json::value(nullptr)) << target;
  }

  // A screen with a taskbar, and a window that fits in what the taskbar leaves (device
  // metrics emulation reports its screen without one, so the default profile shows it).
  auto measured = json::parse(f_.Eval(*view_,
                                      "[screen.width, screen.height, screen.availWidth, screen.availHeight,"
                                      " screenX, screenY, outerWidth, outerHeight]"))
                      .as_array();
  auto n = [&](std::size_t i) { return measured[i].to_number<double>(); };
  if (!GetParam().overrides) {
    EXPECT_LT(n(3), n(1)) << json::serialize(measured);
    EXPECT_LE(n(4) + n(6), n(2)) << json::serialize(measured);
    EXPECT_LE(n(5) + n(7), n(3)) << json::serialize(measured);
    EXPECT_GT(n(6), 0);
  }

  // The server saw the same user agent from every one of them, and "Headless" in no header.
  // The service worker fetches after it answered, so its request may come after every reply.
  const std::set<std::string> everyone = {"/echo?from=page",   "/echo?from=frame",
                                          "/echo?from=worker", "/echo?from=frame-worker",
                                          "/echo?from=shared", "/echo?from=service"};
  const auto froms = [&] {
    std::set<std::string> out;
    for (const auto& request : f_.Server().RequestsFor("/echo")) out.insert(request.target);
    return out;
  };
  EXPECT_TRUE(f_.RunUntil([&] {
    const auto seen = froms();
    return std::includes(seen.begin(), seen.end(), everyone.begin(), everyone.end());
  }));
  EXPECT_EQ(froms(), everyone);
  for (const auto& request : f_.Server().RequestsFor("/echo"))
    EXPECT_EQ(request.headers.at("user-agent"), ua) << request.target;
  for (const auto& request : f_.Server().Requests()) {
    for (const auto& [name, value] : request.headers)
      EXPECT_EQ(value.find("Headless"), std::string::npos) << request.target << " " << name << ": " << value;
  }
}

TEST_P(DesktopLook, APopUpGetsTheOverridesAndScriptsBeforeItRuns) {
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/page")));
  std::string ua = json::parse(f_.Eval(*view_, "res.page.ua")).as_string().c_str();
  f_.ClickAt(*view_, 50, 50);
  ASSERT_TRUE(f_.RunUntil([&] { return Has("!!(window.pop && window.pop.res && window.pop.res.worker)"); }))
      << f_.Eval(*view_, "window.pop ? String(window.pop.location) + ' ' + JSON.stringify(window.pop.res) : 'none'");
  auto popup = json::parse(f_.Eval(*view_, "window.pop.res")).as_object();
  EXPECT_EQ(popup.at("ua"), json::value(ua));
  EXPECT_EQ(popup.at("early"), json::value(1));
  // Its dialog was answered (cancelled, as nobody handles it) instead of holding it for good.
  EXPECT_EQ(popup.at("confirmed"), json::value(false));
  EXPECT_EQ(popup.at("worker").as_object().at("ua"), json::value(ua));
  EXPECT_EQ(popup.at("worker").as_object().at("early"), json::value(1));
  if (GetParam().overrides) {
    // Device metrics set before the pop-up opened.
    EXPECT_EQ(json::serialize(popup.at("size")), "[1111,666,1600]");
  }
}

TEST_P(DesktopLook, AnEmptyUserAgentGivesBackTheProfilesOwnWithItsClientHints) {
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/echo")));
  std::string own = f_.Eval(*view_, "navigator.userAgent");
  std::string brands = f_.Eval(*view_, "navigator.userAgentData.brands.map(b => b.brand).join(',')");
  view_->SetUserAgent("Zorv/1");
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/echo")));
  EXPECT_EQ(f_.Eval(*view_, "navigator.userAgent"), "\"Zorv/1\"");
  view_->SetUserAgent("");
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/echo")));
  auto ua = f_.Eval(*view_, "navigator.userAgent");
  EXPECT_EQ(ua.find("Headless"), std::string::npos) << ua;
  if (GetParam().overrides) {
    EXPECT_EQ(ua, json::serialize(json::value(kEdgeOfWindows)));
  } else {
    EXPECT_EQ(ua, own);
    EXPECT_EQ(f_.Eval(*view_, "navigator.userAgentData.brands.map(b => b.brand).join(',')"), brands);
  }
}

TEST_P(DesktopLook, BotdSaysNotABot) {
  ASSERT_TRUE(f_.NavigateAndWait(*view_, f_.Server().Url("/botd")));
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(*view_, "window.botd || null") != "null"; }));
  EXPECT_EQ(f_.Eval(*view_, "window.botd"), R"({"bot":false})") << f_.Eval(*view_, "window.botdWhy");
  EXPECT_EQ(f_.Eval(*view_, "navigator.webdriver"), "false");
}

INSTANTIATE_TEST_SUITE_P(Profiles, DesktopLook,
                         ::testing::Values(Profile{"default", false}, Profile{"overrides", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

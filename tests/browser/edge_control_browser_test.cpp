// A profile of the data file opened by its browser control in real headless Chromium: the
// arguments, the forwarder (our qudo) in front of tinyproxy, the user agent and the device
// of each platform kind, a restart, and starts that fail.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "browser/edge_control.h"
#include "browser/start_plan.h"
#include "platform/chromium/chromium_config.h"
#include "browser_fixture.h"
#include "close_profiles.h"
#include "child_process.h"
#include "process_table.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/posix/processes_posix.h"
#include "platform/sim/sim_message_box.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::CloseEveryProfile;
using ZorvWeb::qudo::testing::ChildProcess;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// The profile row of the data file; tests change members before loading.
json::object Row() {
  return json::parse(R"j({"IsE":true,"IsWh":false,"IsRwl":false,"IsDev":false,"Title":"店铺","Url":"about:blank",
    "JSPath":"","JSString":"","DRCK":"","DCCK":"","DCCKKEY":"","Index":"0","Pt":"Chrome(WIN)",
    "Ptindex":"1","Sq":"","Sqindex":"0","Sq2":"","Sqindex2":"0","Yy":"","Yyindex":"0",
    "Zt":"","Ztindex":"0","Issjzw":false,"Zsjzw":"","IsGpu":false,"IsGpuInfo":false,"IsTimeZone":false,
    "IsWebrtc":false,"IsLang":false,"IsAudio":false,"IsFont":false,"IsT":true,"IsClientRects":false,"Dl":false,
    "DlT":"HTTP","DlTindex":"0","Dlid":"","Add":"","Path":"1","Xxjc":false,"IsAi":false,
    "IsAifh":false,"IsAicl":false,"Xxjcid":"","Cj":false,"Fy":false,"Cdp":"","IsCdp":false,"Ua":"",
    "IsUa":false,"JSName":""})j")
      .as_object();
}

std::string DataFile(const std::vector<json::object>& rows) {
  json::object root;
  root["dWiewMode"] = json::parse(R"({"Chromeadd":"","HttpSlist":"","Dssx":false,"Dscl":false,"Dscls":"9",
    "Dsclf":"0","Dssxip":false,"Dssxipd":"0","Dssxipc":"600","Dssxc":"30","Width":"412","Ccount":"5",
    "Height":"780","Syts":false,"Sytss":"","Tcxx":false,"Kjqd":false,"Sygball":false})");
  json::array web2;
  for (const auto& r : rows) web2.push_back(r);
  root["web2"] = web2;
  root["ck"] = json::array();
  root["sc"] = json::array();
  root["a2"] = json::array();
  return json::serialize(root);
}

// Processes whose parent is this test and whose name is `comm`.
std::set<int> ChildrenNamed(const std::string& comm) {
  std::set<int> out;
  for (const auto& p : ZorvWeb::testing::ProcessTable()) {
    if (p.state != 'Z' && p.ppid == ::getpid() && p.name == comm) out.insert(p.pid);
  }
  return out;
}

std::vector<std::string> CommandLine(int pid) {
  std::string all;
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::string> out;
  std::string word;
  for (char c : all) {
    if (c == '\0') {
      out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

platform::chromium::ChromiumConfig ProxiedConfig() {
  auto c = BrowserFixture::TestConfig();
  // Pages on 127.0.0.1 go through the proxy too, so the test can see the route.
  c.extra_arguments.push_back("--proxy-bypass-list=<-loopback>");
  return c;
}

class EdgeControlBrowser : public ::testing::Test {
 protected:
  explicit EdgeControlBrowser(platform::chromium::ChromiumConfig config = ProxiedConfig()) : f_(std::move(config)) {}

  void SetUp() override {
    mytool = Tool();
    app_dir_ = f_.NewFolder("app");
    fs::create_directories(app_dir_);
    fs::create_symlink(fs::path(ZORV_APP_DIR) / "qudo", fs::path(app_dir_) / "qudo");
    mytool.SetExeDir(app_dir_);
    mytool.services.dispatcher = &f_.Dispatcher();
    mytool.services.processes = &processes_;
    mytool.services.message_box = &boxes_;
    f_.Server().Route("/start", {200, "text/html",
                             "<meta name=viewport content='width=device-width'><title>start</title><p>start</p>", {}});
  }
  void TearDown() override {
    // Every browser must be gone, its objects included, before the dispatcher they post to.
    CloseEveryProfile(mytool, controls_, f_, [] { return ChildrenNamed("chromium").empty(); });
    processes_.WaitForBackgroundEnds();
    mytool = Tool();
  }

  // Loads the rows as the data file and opens the profile at `index`; waits until the start
  // ended one way or the other.
  EdgeControlPtr Open(const std::vector<json::object>& rows, int index, platform::BrowserLauncher* launcher = nullptr) {
    EXPECT_TRUE(mytool.FromJson(DataFile(rows), true));
    auto c = EdgeControl::Create({&mytool, launcher ? launcher : &f_.Launcher(), false});
    controls_.push_back(c);
    c->Index(index);
    const auto profile = c->Profile();
    f_.RunUntil([&] { return !c->OpenFlag() || (profile && profile->IsOpen()); }, 60s);
    return c;
  }
  bool WaitLoaded(EdgeControl& c) {
    return f_.RunUntil([&] { return c.Browser() && f_.Eval(*c.Browser(), "document.readyState") == "\"complete\""; },
                       30s);
  }
  int BrowserPid(const EdgeControl& c) {
    auto env = std::dynamic_pointer_cast<platform::chromium::ChromiumEnvironment>(c.Environment());
    return env ? env->Pid() : -1;
  }

  BrowserFixture f_;
  std::string app_dir_;
  platform::posix::PosixProcesses processes_;
  platform::sim::SimMessageBox boxes_;
  std::vector<EdgeControlPtr> controls_;
};

// A local tinyproxy in the foreground on a free port.
struct Tinyproxy {
  std::unique_ptr<ChildProcess> process;
  uint16_t port = 0;
};
Tinyproxy StartTinyproxy(const std::string& dir) {
  Tinyproxy t;
  if (!fs::exists("/usr/bin/tinyproxy")) {
    ADD_FAILURE() << "tinyproxy is not installed (tools/setup --test installs it)";
    return t;
  }
  t.port = qudo::testing::FreeLoopbackPort();
  fs::create_directories(dir);
  const fs::path config = fs::path(dir) / "tinyproxy.conf";
  std::ofstream(config) << "Port " << t.port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nLogLevel Warning\n";
  t.process = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config.string()});
  EXPECT_TRUE(qudo::testing::WaitForListener(t.port, 10s)) << t.process->Stderr();
  return t;
}

}  // namespace

TEST_F(EdgeControlBrowser, ProfileRowThroughForwarderAndTinyproxy) {
  auto proxy = StartTinyproxy(f_.NewFolder("tinyproxy"));
  ASSERT_TRUE(proxy.process);
  // The profile at position 23: its forwarder listens on 9423.
  std::vector<json::object> rows(24, Row());
  auto& row = rows[23];
  row["Url"] = f_.Server().Url("/start");
  row["Dl"] = true;
  row["Dlid"] = "127.0.0.1:" + std::to_string(proxy.port);
  row["IsUa"] = true;
  const std::string ua = "Mozilla/5.0 (Linux; Android 15; Pixel 9 Pro) \"Zorv\" Chrome/138.0.0.0 Mobile Safari/537.36";
  row["Ua"] = ua;
  row["Issjzw"] = true;
  row["Pt"] = "Android";
  row["Ptindex"] = "4";
  row["IsLang"] = true;
  row["Yy"] = "de";
  row["IsGpu"] = true;
  auto c = Open(rows, 23);
  ASSERT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));

  // The browser's own arguments.
  const auto argv = CommandLine(BrowserPid(*c));
  auto has = [&](const std::string& a) { return std::find(argv.begin(), argv.end(), a) != argv.end(); };
  EXPECT_TRUE(has("--disable-gpu"));
  EXPECT_TRUE(has("--lang=de"));
  EXPECT_TRUE(has("--proxy-server=http://127.0.0.1:9423"));
  // Our forwarder runs on 9423 towards tinyproxy.
  ASSERT_TRUE(c->ForwarderRunning());
  const auto qudo_argv = CommandLine(c->Forwarder().pid);
  ASSERT_GE(qudo_argv.size(), 5u);
  EXPECT_EQ(qudo_argv[2], "http://127.0.0.1:9423");
  EXPECT_EQ(qudo_argv[4], "http://127.0.0.1:" + std::to_string(proxy.port));

  // The page request went browser -> qudo -> tinyproxy -> server, with the profile's agent
  // and language.
  const auto seen = f_.Server().RequestsFor("/start");
  ASSERT_FALSE(seen.empty());
  const auto& h = seen.back().headers;
  ASSERT_TRUE(h.count("via"));
  EXPECT_NE(h.at("via").find("tinyproxy"), std::string::npos);
  EXPECT_EQ(h.at("user-agent"), ua);
  ASSERT_TRUE(h.count("accept-language"));
  EXPECT_EQ(h.at("accept-language").rfind("de", 0), 0u) << h.at("accept-language");

  // The page sees the device of an Android phone of the configured size.
  auto& view = *c->Browser();
  EXPECT_EQ(f_.Eval(view, "navigator.userAgent"), json::serialize(json::value(ua)));
  EXPECT_EQ(f_.Eval(view, "screen.width"), "412");
  EXPECT_EQ(f_.Eval(view, "window.innerWidth"), "412");
  EXPECT_EQ(f_.Eval(view, "navigator.maxTouchPoints > 0"), "true");
  EXPECT_EQ(f_.Eval(view, "navigator.userAgentData.platform"), "\"Android\"");
  EXPECT_EQ(f_.Eval(view, "navigator.userAgentData.mobile"), "true");
  EXPECT_EQ(f_.Eval(view, "navigator.language"), "\"de\"");
  EXPECT_TRUE(boxes_.Shown().empty());
}

// The extra script, the fingerprint script and the page script run in that order before the
// page's own scripts, in the page and in a frame from another site (another process).
TEST_F(EdgeControlBrowser, TheProfilesScriptsRunInOrderInThePageAndInAFrameOfAnotherSite) {
  const auto mark = [](const std::string& name) {
    return "(self.__order = self.__order || []).push('" + name + "');";
  };
  mytool.Scripts[kExtraScript] = mark("extra");
  mytool.Scripts[kFingerprintScript] = mark("fingerprint");
  mytool.Scripts[kPageMonitorScript] = mark("page");
  const std::string other = "http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" +
                            std::to_string(f_.Server().Port());
  f_.Server().Route("/framed", {200, "text/html",
                                "<script>window.pageSaw = (self.__order || []).slice();"
                                "addEventListener('message', e => { window.frameSaw = e.data; });</script>"
                                "<iframe src='" + other + "/frame'></iframe>",
                                {}});
  f_.Server().Route("/frame", {200, "text/html",
                               "<script>parent.postMessage((self.__order || []).slice(), '*');</script>", {}});
  std::vector<json::object> rows(1, Row());
  rows[0]["Url"] = f_.Server().Url("/framed");
  rows[0]["Fy"] = true;
  rows[0]["Issjzw"] = true;
  rows[0]["Xxjc"] = true;
  rows[0]["Xxjcid"] = "watched";
  rows[0]["Ua"] = "ZorvOrder/1";
  auto c = Open(rows, 0);
  ASSERT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));
  auto& view = *c->Browser();
  const std::string order = R"(["extra","fingerprint","page"])";
  EXPECT_EQ(f_.Eval(view, "window.pageSaw"), order);
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(view, "!!window.frameSaw") == "true"; }));
  EXPECT_EQ(f_.Eval(view, "window.frameSaw"), order);
}

struct KindCase {
  const char* name;
  int kind;
  const char* platform;  // navigator.userAgentData.platform; empty when not overridden there
  const char* nav_platform;  // navigator.platform
  const char* width;     // window.innerWidth
  bool touch;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class EdgeControlKinds : public EdgeControlBrowser, public ::testing::WithParamInterface<KindCase> {
 protected:
  // Opens a profile of the kind with the fingerprint switch on and its user agent set, and
  // waits for its page.
  EdgeControlPtr OpenKind(const std::string& ua) {
    std::vector<json::object> rows(1, Row());
    rows[0]["Url"] = f_.Server().Url("/start");
    rows[0]["Issjzw"] = true;
    rows[0]["Ptindex"] = std::to_string(GetParam().kind);
    rows[0]["Ua"] = ua;
    auto c = Open(rows, 0);
    EXPECT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
    EXPECT_TRUE(WaitLoaded(*c));
    return c;
  }
  // The page reports the kind's platform, and the start page was asked for with `ua`.
  void ExpectThePlatformAndTheRequestsUserAgent(platform::WebView& view, const std::string& ua) {
    const auto& k = GetParam();
    EXPECT_EQ(f_.Eval(view, "navigator.platform"), std::string("\"") + k.nav_platform + "\"");
    if (*k.platform) {
      EXPECT_EQ(f_.Eval(view, "navigator.userAgentData.platform"), std::string("\"") + k.platform + "\"");
    }
    const auto seen = f_.Server().RequestsFor("/start");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().headers.at("user-agent"), ua);
  }
};
class EdgeControlDesktopKinds : public EdgeControlKinds {};

TEST_P(EdgeControlKinds, UserAgentMetricsAndTouch) {
  const auto& k = GetParam();
  const std::string ua = std::string("ZorvKind/") + k.name;
  auto c = OpenKind(ua);
  ASSERT_TRUE(c->Browser());
  auto& view = *c->Browser();
  EXPECT_EQ(f_.Eval(view, "navigator.userAgent"), "\"" + ua + "\"");
  if (*k.width) {
    EXPECT_EQ(f_.Eval(view, "window.innerWidth"), k.width);
    if (k.kind == 4) {  // the only kind that sets the screen too
      EXPECT_EQ(f_.Eval(view, "screen.width"), k.width);
    }
  }
  EXPECT_EQ(f_.Eval(view, "navigator.maxTouchPoints > 0"), k.touch ? "true" : "false");
  ExpectThePlatformAndTheRequestsUserAgent(view, ua);
}

// A seller who cleared the Ua box still gets a profile that opens: its pages see the
// browser's own desktop user agent, with the kind's platform where the kind reports one.
TEST_P(EdgeControlKinds, AnEmptyUserAgentOpensWithTheBrowsersOwn) {
  auto c = OpenKind("");
  ASSERT_TRUE(c->Browser());
  auto& view = *c->Browser();
  const std::string ua = json::parse(f_.Eval(view, "navigator.userAgent")).as_string().c_str();
  EXPECT_NE(ua.find("Mozilla/5.0"), std::string::npos) << ua;
  EXPECT_EQ(ua.find("Headless"), std::string::npos) << ua;
  EXPECT_EQ(ua, f_.Launcher().DefaultUserAgent());
  ExpectThePlatformAndTheRequestsUserAgent(view, ua);
}

// A desktop's screen has room taken, by a taskbar or by a menu bar and a Dock, whether the
// browser's own metrics stand or the kind emulates a desktop's (which report no room taken).
TEST_P(EdgeControlDesktopKinds, TheScreenLeavesRoomForATaskbarOrAMenuBarAndDock) {
  // The fingerprint script as the program loads it at start.
  const auto script = page_scripts::fingerprint;
  mytool.Scripts[kFingerprintScript] = std::string(script.substr(0, script.find('\0')));
  auto c = OpenKind("Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/537.36 (KHTML, like Gecko) "
                    "Chrome/138.0.0.0 Safari/537.36");
  ASSERT_TRUE(c->Browser());
  auto screen = json::parse(f_.Eval(*c->Browser(), "[screen.height, screen.availTop, screen.availHeight]")).as_array();
  const auto n = [&](std::size_t i) { return screen.at(i).to_number<double>(); };
  EXPECT_GT(n(0), 0);
  EXPECT_LT(n(2), n(0)) << json::serialize(screen);
  EXPECT_LE(n(1) + n(2), n(0)) << json::serialize(screen);
}

const KindCase kKinds[] = {
    {"EdgeWin", 0, "Windows", "Windows", "", false}, {"ChromeWin", 1, "Windows", "Windows", "", false},
    {"MacChrome", 2, "", "MacIntel", "1920", false}, {"MacSafari", 3, "", "iPhone", "1920", true},
    {"Android", 4, "Android", "Android", "412", true}, {"Iphone", 5, "", "iPhone", "412", true},
};
const auto kKindName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Kinds, EdgeControlKinds, ::testing::ValuesIn(kKinds), kKindName);
// The first four kinds are desktops.
INSTANTIATE_TEST_SUITE_P(Kinds, EdgeControlDesktopKinds, ::testing::ValuesIn(kKinds, kKinds + 4), kKindName);

TEST_F(EdgeControlBrowser, RestartWhileTheOldBrowserIsStillExiting) {
  std::vector<json::object> rows(1, Row());
  rows[0]["Url"] = f_.Server().Url("/start");
  auto c = Open(rows, 0);
  ASSERT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));
  const int old_pid = BrowserPid(*c);
  ASSERT_GT(old_pid, 0);
  c->RestartBrowser();
  // At once: the old browser is on its way out and the new start waits for it.
  EXPECT_FALSE(c->Profile()->IsOpen());
  EXPECT_TRUE(c->OpenFlag());
  ASSERT_TRUE(f_.RunUntil([&] { return c->Profile()->IsOpen(); }, 60s)) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));
  const int new_pid = BrowserPid(*c);
  EXPECT_NE(new_pid, old_pid);
  EXPECT_FALSE(ChildrenNamed("chromium").count(old_pid));
  EXPECT_TRUE(boxes_.Shown().empty());
  // Twice in a row, faster than a browser ends.
  c->RestartBrowser();
  c->RestartBrowser();
  ASSERT_TRUE(f_.RunUntil([&] { return c->Profile()->IsOpen(); }, 60s)) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));
  EXPECT_EQ(ChildrenNamed("chromium").size(), 1u);
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(EdgeControlBrowser, FailedStartsLeaveNothingRunning) {
  std::vector<json::object> rows(30, Row());
  for (auto& r : rows) {
    r["Url"] = f_.Server().Url("/start");
    r["Dl"] = true;
    r["Dlid"] = "127.0.0.1:9";  // never reached: every start here fails before a page loads
  }
  // No browser to start.
  {
    auto config = ProxiedConfig();
    config.executable = "/nonexistent/chromium";
    platform::chromium::ChromiumLauncher missing(f_.Dispatcher(), config);
    auto c = Open(rows, 27, &missing);
    EXPECT_FALSE(c->OpenFlag());
    EXPECT_FALSE(c->Profile()->IsOpen());
    f_.RunUntil([] { return ChildrenNamed("qudo").empty(); }, 10s);
    EXPECT_TRUE(ChildrenNamed("qudo").empty());
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_NE(boxes_.Shown()[0].text.find("/nonexistent/chromium"), std::string::npos) << boxes_.Shown()[0].text;
    boxes_.Clear();
  }
  // The profile's folder is held by another browser.
  {
    auto holder = f_.Launch(mytool.GetProfileDir("29"));
    ASSERT_TRUE(holder);
    auto c = Open(rows, 28);
    EXPECT_FALSE(c->OpenFlag());
    f_.RunUntil([] { return ChildrenNamed("qudo").empty(); }, 10s);
    EXPECT_TRUE(ChildrenNamed("qudo").empty());
    EXPECT_EQ(ChildrenNamed("chromium").size(), 1u);  // the holder only
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_NE(boxes_.Shown()[0].text.find("in use"), std::string::npos) << boxes_.Shown()[0].text;
    boxes_.Clear();
    f_.Await(holder->Close());
  }
  // The forwarder's port is taken.
  {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9426);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 9426 in use: rerun";
    ASSERT_EQ(::listen(s, 4), 0);
    auto c = Open(rows, 26);
    // The forwarder ends at once; the control then closes what it started.
    f_.RunUntil([&] { return !c->OpenFlag(); }, 30s);
    EXPECT_FALSE(c->OpenFlag());
    EXPECT_FALSE(c->Profile()->IsOpen());
    f_.RunUntil([] { return ChildrenNamed("chromium").empty() && ChildrenNamed("qudo").empty(); }, 20s);
    EXPECT_TRUE(ChildrenNamed("chromium").empty());
    EXPECT_TRUE(ChildrenNamed("qudo").empty());
    f_.RunUntil([&] { return !boxes_.Shown().empty(); }, 5s);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_NE(boxes_.Shown()[0].text.find("9426"), std::string::npos) << boxes_.Shown()[0].text;
    ::close(s);
  }
}

TEST_F(EdgeControlBrowser, PrivateProfileKeepsNothingOverARestart) {
  for (bool in_private : {false, true}) {
    SCOPED_TRACE(in_private);
    std::vector<json::object> rows(2, Row());
    const int index = in_private ? 1 : 0;
    rows[index]["Url"] = f_.Server().Url("/start");
    rows[index]["IsWh"] = in_private;
    auto c = Open(rows, index);
    ASSERT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
    ASSERT_TRUE(WaitLoaded(*c));
    f_.Eval(*c->Browser(), "document.cookie = 'kept=1; max-age=3600'; document.cookie");
    c->RestartBrowser();
    ASSERT_TRUE(f_.RunUntil([&] { return c->Profile()->IsOpen(); }, 60s)) << c->LastStartError();
    ASSERT_TRUE(WaitLoaded(*c));
    EXPECT_EQ(f_.Eval(*c->Browser(), "document.cookie"), in_private ? "\"\"" : "\"kept=1\"");
    mytool.CloseAllBrowsers(false);
    f_.RunUntil([] { return ChildrenNamed("chromium").empty(); }, 20s);
  }
}

TEST_F(EdgeControlBrowser, ClearStorageKeepsCookiesClearSiteDataDoesNot) {
  std::vector<json::object> rows(1, Row());
  rows[0]["Url"] = f_.Server().Url("/start");
  auto c = Open(rows, 0);
  ASSERT_TRUE(c->Profile()->IsOpen()) << c->LastStartError();
  ASSERT_TRUE(WaitLoaded(*c));
  auto& view = *c->Browser();
  const std::string fill = "localStorage.setItem('k', 'v'); document.cookie = 'c=1; max-age=3600'; 1";
  const std::string read = "JSON.stringify([localStorage.getItem('k'), document.cookie])";
  ASSERT_EQ(f_.Eval(view, fill), "1");
  ASSERT_EQ(f_.Eval(view, read), json::serialize(json::value("[\"v\",\"c=1\"]")));
  // The page's copy of its local storage is dropped a moment after the browser cleared it.
  const auto reads = [&](const std::string& want) {
    const std::string quoted = json::serialize(json::value(want));
    return f_.RunUntil([&] { return f_.Eval(view, read) == quoted; });
  };
  f_.Await(c->ClearBrowsingDataAsync(33055u));  // what ClearStorage asks for
  EXPECT_TRUE(reads("[null,\"c=1\"]")) << f_.Eval(view, read);
  ASSERT_EQ(f_.Eval(view, fill), "1");
  f_.Await(c->ClearBrowsingDataAsync(platform::kDataAllSite));  // what ClearSiteData asks for
  EXPECT_TRUE(reads("[null,\"\"]")) << f_.Eval(view, read);
}

TEST(StartArguments, TheBrowserSplitsAHostileLanguageIntoOneArgument) {
  mytool = Tool();
  EdgeControlModel profile;
  profile.IsLang(true);
  auto yy = std::make_shared<DlistHstring>();
  yy->Name("de' --load-extension=/tmp/x '");
  profile.Yy(yy);
  const auto plan = browser::MakeStartPlan(profile, {}, {});
  const auto words = platform::chromium::SplitArguments(plan.arguments);
  ASSERT_TRUE(words) << words.ErrorText();
  EXPECT_EQ(words.Value(), (std::vector<std::string>{"--lang=de' --load-extension=/tmp/x '"}));
}

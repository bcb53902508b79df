#include "browser_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/web_view_surface.h"

namespace ZorvWeb::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Throws when the environment gives no usable configuration. In the resolver rules the named host
// is mapped before the wildcard, which would otherwise make it unresolvable, and EXCLUDE keeps the
// wildcard off 127.0.0.1.
platform::chromium::ChromiumConfig BrowserFixture::TestConfig() {
  auto config = platform::chromium::ChromiumConfig::FromEnvironment();
  if (!config) throw std::runtime_error(config.ErrorText());
  auto c = config.Value();
  c.headless = platform::chromium::HeadlessMode::On;
  // Nothing leaves this machine, not even a name lookup.
  c.extra_arguments.push_back(std::string("--host-resolver-rules=MAP ") + kOtherSite +
                              " 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
  c.extra_arguments.push_back("--disable-gpu");
  return c;
}

BrowserFixture::BrowserFixture() : BrowserFixture(TestConfig()) {}

BrowserFixture::BrowserFixture(platform::chromium::ChromiumConfig config) {
  launcher_ = std::make_unique<platform::chromium::ChromiumLauncher>(dispatcher_, std::move(config));
}

BrowserFixture::~BrowserFixture() = default;

std::string BrowserFixture::NewFolder(const std::string& name) {
  auto folder = temp_.path() / (name + "-" + std::to_string(++folders_));
  return folder.string();
}

// Returns without turning the loop if the condition already holds. Each pass runs at most one
// handler and waits no longer than 50 ms for it, so the condition and the deadline are checked
// again even when nothing happens.
bool BrowserFixture::RunUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting";
      return false;
    }
    dispatcher_.Context().run_one_for(50ms);
  }
  return true;
}

// The folder argument replaces any folder already set in the options. A failed launch is recorded
// as a test failure and gives nullptr, so callers should check before using it.
std::shared_ptr<platform::BrowserEnvironment> BrowserFixture::Launch(const std::string& folder,
                                                                     platform::EnvironmentOptions options) {
  options.user_data_folder = folder;
  auto result = Await(launcher_->CreateEnvironment(std::move(options)));
  if (!result) {
    ADD_FAILURE() << "launch failed: " << result.ErrorText();
    return nullptr;
  }
  return result.Value();
}

std::shared_ptr<platform::WebView> BrowserFixture::NewView(platform::BrowserEnvironment& env) {
  auto view = Await(env.CreateView(platform::ViewPlacement::HiddenTaskView));
  if (!view) {
    ADD_FAILURE() << "view failed: " << view.ErrorText();
    return nullptr;
  }
  return view.Value();
}

bool BrowserFixture::NavigateAndWait(platform::WebView& view, const std::string& url) {
  std::optional<bool> outcome;
  // The handler is added before Navigate so that a quick completion is not missed. It refers to a
  // local variable, so it must be removed on both ways out.
  auto token = view.NavigationCompleted().Add(
      [&](const platform::NavigationCompletedArgs& a) { outcome = a.success; });
  auto started = view.Navigate(url);
  if (!started) {
    view.NavigationCompleted().Remove(token);
    ADD_FAILURE() << "navigate refused: " << started.ErrorText();
    return false;
  }
  RunUntil([&] { return outcome.has_value(); });
  view.NavigationCompleted().Remove(token);
  return outcome.value_or(false);
}

std::string BrowserFixture::Eval(platform::WebView& view, const std::string& script) {
  auto r = Await(view.ExecuteScript(script));
  // The angle brackets keep an error from being mistaken for a script's JSON result.
  return r ? r.Value() : "<error: " + r.ErrorText() + ">";
}

void BrowserFixture::ClickAt(platform::WebView& view, double x, double y) {
  auto* surface = view.Surface();
  // ASSERT_NE leaves this function only, so the caller goes on after a failure here. It also
  // requires the function to return void.
  ASSERT_NE(surface, nullptr);
  platform::MouseInput press;
  press.type = "mousePressed";
  press.x = x;
  press.y = y;
  press.button = "left";
  press.buttons = 1;
  press.click_count = 1;
  surface->DispatchMouseEvent(press);
  // The release copies the press, so position, button and click count match; buttons drops to 0
  // because none is held any more.
  platform::MouseInput release = press;
  release.type = "mouseReleased";
  release.buttons = 0;
  surface->DispatchMouseEvent(release);
}

std::string BrowserFixture::PageLibrary(const std::string& relative) {
  fs::path file = fs::path(ZORV_TEST_PAGE_LIBRARIES) / relative;
  // Binary mode keeps the file's bytes unchanged.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + " is missing: run tools/setup --test");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BrowserFixture::ServePageLibrary(const std::string& path, const std::string& relative) {
  // The file is read now, not on each request, so a missing library throws here before the route
  // is added.
  server_.Route(path, {200, "text/javascript; charset=utf-8", PageLibrary(relative), {}});
}

}  // namespace ZorvWeb::testing

namespace ZorvWeb::testing {

void BrowserFixture::ServeBotd() {
  server_.Route("/botd", {200, "text/html",
                          "<script type=module>import {load} from '/botd.esm.js';"
                          "load({monitoring: false}).then(b => {"
                          " const r = b.detect();"
                          " if (r.bot) {"
                          "  const fired = Object.entries(b.getDetections()).filter(([, d]) => d.bot).map(([n]) => n);"
                          "  window.botdWhy = {fired, read: b.getComponents()};"
                          " }"
                          " window.botd = r;"
                          "}, e => { window.botd = {error: String(e)}; });</script>",
                          {}});
  ServePageLibrary("/botd.esm.js", "@fingerprintjs/botd/dist/botd.esm.js");
}

}  // namespace ZorvWeb::testing

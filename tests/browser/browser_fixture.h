#pragma once
// Real headless Chromium for tests: a fresh temporary user-data folder per environment, the
// resolver rule that keeps every lookup on this machine, and a loop that runs the dispatcher
// until a task is done (with a generous bound as a safety net only).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/browser_environment.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/posix/asio_dispatcher.h"
#include "support/folder_removal.h"
#include "test_http_server.h"

namespace ZorvWeb::testing {

// Host names the tests may use besides 127.0.0.1; each is mapped to 127.0.0.1.
inline constexpr const char* kOtherSite = "other.test";

class BrowserFixture {
 public:
  using Clock = std::chrono::steady_clock;

  // `config` is TestConfig() unless a test needs other limits.
  BrowserFixture();
  explicit BrowserFixture(platform::chromium::ChromiumConfig config);
  ~BrowserFixture();

  platform::posix::AsioDispatcher& Dispatcher() { return dispatcher_; }
  platform::chromium::ChromiumLauncher& Launcher() { return *launcher_; }
  TestHttpServer& Server() { return server_; }
  // A new empty folder under this fixture's temporary folder.
  std::string NewFolder(const std::string& name);

  // Runs the loop until `task` is done; fails the test and throws when the bound passes.
  template <class T>
  T Await(platform::Task<T> task, std::chrono::seconds bound = std::chrono::seconds(60)) {
    RunUntil([&] { return task.Done(); }, bound);
    if (!task.Done()) throw std::runtime_error("task did not finish");
    return task.Result();
  }
  // Runs the loop until `done` holds; false when the bound passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30));

  std::shared_ptr<platform::BrowserEnvironment> Launch(const std::string& folder,
                                                       platform::EnvironmentOptions options = {});
  std::shared_ptr<platform::WebView> NewView(platform::BrowserEnvironment& env);
  // Navigates and waits for NavigationCompleted; returns its success.
  bool NavigateAndWait(platform::WebView& view, const std::string& url);
  // ExecuteScript, waited for; the JSON text, or "<error: ...>".
  std::string Eval(platform::WebView& view, const std::string& script);
  // A left click at (x, y) through the view's drawing hook, as a user's click arrives (with a
  // user gesture, which pop-ups need).
  void ClickAt(platform::WebView& view, double x, double y);

  static platform::chromium::ChromiumConfig TestConfig();

  // The text of a file of the npm page libraries (`relative` to node_modules, such as
  // "@fingerprintjs/botd/dist/botd.esm.js"); throws, naming tools/setup --test, when missing.
  static std::string PageLibrary(const std::string& relative);
  // Serves PageLibrary(relative) as JavaScript at `path` of Server().
  void ServePageLibrary(const std::string& path, const std::string& relative);
  // Serves BotD and a page at "/botd" that sets `window.botd` to its verdict and, for a bot,
  // `window.botdWhy` to the detectors that said so with what they read.
  void ServeBotd();

 private:
  // First, so that it goes last: the browsers may still be writing in it while they end.
  ScratchFolder temp_{"zorv-browser-"};
  platform::posix::AsioDispatcher dispatcher_;
  std::unique_ptr<platform::chromium::ChromiumLauncher> launcher_;
  TestHttpServer server_;
  int folders_ = 0;
};

// One browser for a whole test suite, and a page of its own in it for each test. Suites that
// derive from it run one after another, each with its browser.
class OneBrowserPerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new BrowserFixture();
    env_ = fixture_->Launch(fixture_->NewFolder("suite"));
  }
  static void TearDownTestSuite() {
    if (env_) fixture_->Await(env_->Close());
    env_.reset();
    delete fixture_;
    fixture_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_);
    view_ = F().NewView(*env_);
    ASSERT_TRUE(view_);
  }
  void TearDown() override {
    if (view_) view_->Close();
  }

  static BrowserFixture& F() { return *fixture_; }
  static TestHttpServer& S() { return fixture_->Server(); }

  inline static BrowserFixture* fixture_ = nullptr;
  inline static std::shared_ptr<platform::BrowserEnvironment> env_;
  std::shared_ptr<platform::WebView> view_;
};

}  // namespace ZorvWeb::testing

#pragma once
// A browser environment without a browser: a cookie jar kept per user-data folder (so it
// survives a restart, as on disk; a private profile gets a jar of its own that does not),
// recorded calls, and fault switches. SimBrowserLauncher
// keeps the registry of live folders, so a second launch on a busy folder fails.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser_environment.h"
#include "platform/dispatcher.h"
#include "platform/sim/sim_web_view.h"

namespace ZorvWeb::platform::sim {

// What a user-data folder holds between runs.
struct SimProfileStore {
  std::vector<Cookie> cookies;
  std::vector<std::string> extensions;  // folders loaded, in order
};

class SimBrowserLauncher;

class SimBrowserEnvironment final : public BrowserEnvironment,
                                    public std::enable_shared_from_this<SimBrowserEnvironment> {
 public:
  SimBrowserEnvironment(Dispatcher& dispatcher, EnvironmentOptions options,
                        std::shared_ptr<SimProfileStore> store,
                        std::function<void(const std::string&)> on_closed = {});
  ~SimBrowserEnvironment() override;

  const std::string& UserDataFolder() const override { return options_.user_data_folder; }
  Task<Result<std::shared_ptr<WebView>>> CreateView(ViewPlacement placement) override;
  Task<Result<std::string>> AddBrowserExtension(std::string folder) override;
  Task<Status> ClearBrowsingData(std::uint32_t kinds) override;
  Task<Result<std::vector<Cookie>>> GetCookies(std::string uri) override;
  Task<Status> AddOrUpdateCookie(Cookie cookie) override;
  Task<Status> DeleteCookie(Cookie cookie) override;
  Task<Status> DeleteCookies(std::string name, std::string uri) override;
  Task<Status> DeleteAllCookies() override;
  Task<void> Close() override;
  bool IsRunning() const override { return running_; }
  bool IsClosing() const { return closing_; }
  Event<>& BrowserProcessExited() override { return exited_; }

  // --- inspection ---
  const EnvironmentOptions& Options() const { return options_; }
  const std::vector<SimCall>& Calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  // Views made so far that are still open, oldest first.
  std::vector<std::shared_ptr<SimWebView>> Views() const;
  std::shared_ptr<SimWebView> LastView() const;
  SimProfileStore& Store() { return *store_; }
  // Origins whose storage the last ClearBrowsingData would have cleared are not tracked;
  // the kinds asked for are, in order.
  const std::vector<std::uint32_t>& ClearedKinds() const { return cleared_kinds_; }

  // --- faults ---
  void FailNext(const std::string& op, std::string message);
  // The browser dies: every view closes with Closed(), BrowserProcessExited is raised.
  void CrashBrowser();

 private:
  void Record(std::string op, std::vector<std::string> args = {});
  std::optional<std::string> TakeFailure(const std::string& op);
  void Shutdown();

  Dispatcher& dispatcher_;
  EnvironmentOptions options_;
  std::shared_ptr<SimProfileStore> store_;
  std::function<void(const std::string&)> on_closed_;
  bool running_ = true;
  bool closing_ = false;
  std::vector<SimCall> calls_;
  std::vector<std::weak_ptr<SimWebView>> views_;
  std::vector<std::uint32_t> cleared_kinds_;
  std::map<std::string, std::vector<std::string>> failures_;
  Event<> exited_;
};

class SimBrowserLauncher final : public BrowserLauncher {
 public:
  explicit SimBrowserLauncher(Dispatcher& dispatcher);
  ~SimBrowserLauncher() override;

  Task<Result<std::shared_ptr<BrowserEnvironment>>> CreateEnvironment(EnvironmentOptions options) override;
  // A fixed desktop Chromium user agent.
  std::string DefaultUserAgent() override;

  // Every environment launched, oldest first (closed ones included).
  const std::vector<std::shared_ptr<SimBrowserEnvironment>>& Launched() const { return launched_; }
  std::shared_ptr<SimBrowserEnvironment> Last() const {
    return launched_.empty() ? nullptr : launched_.back();
  }
  // The store of a folder, made when missing: a test may put cookies there before a launch.
  std::shared_ptr<SimProfileStore> StoreOf(const std::string& folder);
  // The next launch fails with `message`.
  void FailNextLaunch(std::string message) { next_failure_ = std::move(message); }

 private:
  struct Shared;
  Dispatcher& dispatcher_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<SimBrowserEnvironment>> launched_;
  std::optional<std::string> next_failure_;
};

// Whether `cookie` goes with a request to `uri` (host, path and secure rules, simplified).
bool SimCookieMatches(const Cookie& cookie, const std::string& uri);

}  // namespace ZorvWeb::platform::sim

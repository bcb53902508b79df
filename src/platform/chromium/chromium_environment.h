#pragma once
// A real browser: one Chromium process per user-data folder, driven over the DevTools pipe.
// ChromiumLauncher keeps the registry of folders in use for the whole program.

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser_environment.h"
#include "platform/chromium/cdp_connection.h"
#include "platform/chromium/chromium_config.h"
#include "platform/chromium/chromium_process.h"

namespace ZorvWeb::platform::chromium {

class ChromiumWebView;
struct FolderSlot;

class ChromiumEnvironment final : public BrowserEnvironment,
                                  public std::enable_shared_from_this<ChromiumEnvironment> {
 public:
  ChromiumEnvironment(Dispatcher& dispatcher, ChromiumConfig config, EnvironmentOptions options,
                      std::shared_ptr<FolderSlot> slot);
  ~ChromiumEnvironment() override;

  // Dispatcher thread. Spawns the browser and completes once it answers (or failed).
  Task<Status> Start();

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
  bool IsRunning() const override;
  Event<>& BrowserProcessExited() override { return exited_; }

  // For views of this environment.
  const std::shared_ptr<CdpConnection>& Connection() const { return connection_; }
  void NoteOrigin(const std::string& url);
  const std::set<std::string>& SeenOrigins() const { return origins_; }
  pid_t Pid() const;
  const ChromiumConfig& Config() const { return config_; }
  const EnvironmentOptions& Options() const { return options_; }
  // The private browsing context every view and cookie call uses; empty for the folder's own.
  const std::string& BrowserContextId() const { return browser_context_id_; }
  // Emulation.setUserAgentOverride parameters of the browser's own user agent without
  // "Headless", with its client hints; empty when the options name a user agent.
  const boost::json::object& DefaultUserAgentOverride() const { return default_user_agent_; }
  // What shared and service workers get, from any view of the profile: the latest user-agent
  // or other worker override, and every worker script (each once).
  void NoteWorkerOverride(const std::string& method, const boost::json::object& params);
  void AddWorkerScript(const std::string& script);
  // A frame of `view` in a process of its own: what it opens is the view's too.
  void NoteChildTarget(const std::string& target_id, const std::shared_ptr<ChromiumWebView>& view);

 private:
  friend class ChromiumWebView;
  void OnBrowserEvent(const std::string& method, const boost::json::object& params);
  void OnProcessExited();
  void OnAutoAttached(const boost::json::object& params);
  // Applies the worker overrides and scripts on a worker's session that waits to run.
  void SetUpWorker(const std::string& session);
  std::vector<std::pair<std::string, boost::json::object>> WorkerOverrides() const;
  static Task<void> WatchExit(std::weak_ptr<ChromiumEnvironment> weak, ChromiumProcess* process);
  Task<Result<std::string>> ServiceSession();
  void RemoveStaleLocks();
  void ForEachView(const std::function<void(ChromiumWebView&)>& fn);
  // `params` with the private context named, when there is one.
  boost::json::object InContext(boost::json::object params) const;

  Dispatcher& dispatcher_;
  ChromiumConfig config_;
  EnvironmentOptions options_;
  std::shared_ptr<FolderSlot> slot_;
  std::unique_ptr<ChromiumProcess> process_;
  std::shared_ptr<CdpConnection> connection_;
  enum class State { Starting, Running, Closing, Ended } state_ = State::Starting;
  bool closed_by_us_ = false;
  std::string service_session_;
  std::string browser_context_id_;
  std::map<std::string, std::weak_ptr<ChromiumWebView>> views_;  // by target id
  std::set<std::string> origins_;
  boost::json::object default_user_agent_;
  boost::json::object worker_user_agent_;  // empty: default_user_agent_
  std::string launch_user_agent_;
  bool told_launch_user_agent_ = false;
  std::vector<std::pair<std::string, boost::json::object>> worker_overrides_;
  std::vector<std::string> worker_scripts_;
  std::set<std::string> shared_workers_;  // sessions of shared and service workers
  // Pop-up and frame target ids to the view they belong to.
  std::map<std::string, std::weak_ptr<ChromiumWebView>> popup_owners_;
  std::map<std::string, std::string> download_owners_;  // download id to the target that began it
  std::string download_folder_;  // set by a view's SetDownloadFolder; empty: the browser's own
  Event<> exited_;
};

class ChromiumLauncher final : public BrowserLauncher {
 public:
  ChromiumLauncher(Dispatcher& dispatcher, ChromiumConfig config);
  // From here on the backend's threads post nothing more to the dispatcher (when this was
  // the last launcher on it), so the dispatcher may end even while a browser still runs.
  ~ChromiumLauncher() override;
  Task<Result<std::shared_ptr<BrowserEnvironment>>> CreateEnvironment(EnvironmentOptions options) override;
  std::string DefaultUserAgent() override;

 private:
  Dispatcher& dispatcher_;
  ChromiumConfig config_;
};

}  // namespace ZorvWeb::platform::chromium

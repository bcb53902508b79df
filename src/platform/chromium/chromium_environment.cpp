#include "platform/chromium/chromium_environment.h"
#include "platform/chromium/dispatcher_gate.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_version.h"
#include "platform/chromium/chromium_web_view.h"
#include "platform/json_fields.h"
#include "platform/log.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;
namespace fs = std::filesystem;

// One user-data folder in use by this program. A launch on a folder whose browser is still
// closing waits for it; a launch on a folder in use fails at once.
struct FolderSlot {
  std::string key;
  bool closing = false;
  std::vector<Promise<bool>> free_waiters;
};

namespace {

std::mutex g_registry_mu;
std::map<std::string, std::shared_ptr<FolderSlot>>& Registry() {
  static std::map<std::string, std::shared_ptr<FolderSlot>> registry;
  return registry;
}

void ReleaseSlot(const std::shared_ptr<FolderSlot>& slot) {
  if (!slot) return;
  {
    std::lock_guard lock(g_registry_mu);
    auto it = Registry().find(slot->key);
    if (it != Registry().end() && it->second == slot) Registry().erase(it);
  }
  auto waiters = std::move(slot->free_waiters);
  slot->free_waiters.clear();
  for (auto& w : waiters) w.Set(true);
}

}  // namespace

ChromiumEnvironment::ChromiumEnvironment(Dispatcher& dispatcher, ChromiumConfig config,
                                         EnvironmentOptions options, std::shared_ptr<FolderSlot> slot)
    : dispatcher_(dispatcher),
      config_(std::move(config)),
      options_(std::move(options)),
      slot_(std::move(slot)) {}

Task<void> ChromiumEnvironment::WatchExit(std::weak_ptr<ChromiumEnvironment> weak, ChromiumProcess* process) {
  co_await process->WaitForExit();  // also completes when the process object goes away
  if (auto env = weak.lock()) env->OnProcessExited();
}

ChromiumEnvironment::~ChromiumEnvironment() {
  // Dropped without Close(): still end the browser the way that keeps its cookies.
  if (process_ && connection_ && connection_->IsOpen() && state_ != State::Ended) {
    if (!browser_context_id_.empty())
      connection_->Send("Target.disposeBrowserContext", {{"browserContextId", browser_context_id_}});
    connection_->Send("Browser.close");
    if (!process_->WaitEndedFor(config_.close_timeout)) {
      connection_->CloseWrite();
      process_->WaitEndedFor(config_.close_timeout);
    }
  }
  connection_.reset();
  bool had_process = process_ != nullptr;
  process_.reset();  // kills a browser still running and reaps it
  if (had_process) RemoveStaleLocks();
  ReleaseSlot(slot_);
}

pid_t ChromiumEnvironment::Pid() const { return process_ ? process_->Pid() : -1; }

bool ChromiumEnvironment::IsRunning() const { return state_ == State::Running; }

void ChromiumEnvironment::NoteOrigin(const std::string& url) {
  auto origin = OriginOf(url);
  if (!origin.empty()) origins_.insert(origin);
}

void ChromiumEnvironment::ForEachView(const std::function<void(ChromiumWebView&)>& fn) {
  auto views = views_;
  for (auto& [id, weak] : views) {
    if (auto v = weak.lock()) fn(*v);
  }
}

Task<Status> ChromiumEnvironment::Start() {
  auto self = shared_from_this();
  LaunchFacts facts;
  facts.as_root = ::geteuid() == 0;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  facts.has_display = (display && *display) || (wayland && *wayland);
  // Only a launch without a user agent of its own needs the version to make one.
  if (options_.user_agent.empty()) facts.browser_version = BrowserVersionOf(config_.executable);
  auto argv = BuildChromiumArgv(config_, options_, facts);
  if (argv) {
    for (const auto& arg : argv.Value()) {
      if (arg.rfind("--user-agent=", 0) == 0) launch_user_agent_ = arg.substr(13);
    }
  }
  if (!argv) {
    state_ = State::Ended;
    ReleaseSlot(slot_);
    co_return Fail(argv.ErrorText());
  }
  int write_fd = -1, read_fd = -1;
  auto spawned =
      ChromiumProcess::Spawn(dispatcher_, argv.Value(), config_.keep_browser_output, write_fd, read_fd,
                             options_.environment);
  if (!spawned) {
    state_ = State::Ended;
    ReleaseSlot(slot_);
    co_return Fail(spawned.ErrorText());
  }
  process_ = std::move(spawned.Value());
  connection_ = std::make_shared<CdpConnection>(dispatcher_, config_.call_timeout);
  connection_->Open(write_fd, read_fd);
  std::weak_ptr<ChromiumEnvironment> weak = weak_from_this();
  connection_->Subscribe("", [weak](const std::string& method, const json::object& params) {
    if (auto env = weak.lock()) env->OnBrowserEvent(method, params);
  });
  // The exit watcher: whatever ends the browser, the environment hears of it.
  WatchExit(weak, process_.get()).Detach();
  dispatcher_.PostAfter(config_.launch_timeout, [weak] {
    auto env = weak.lock();
    if (env && env->state_ == State::Starting && env->process_) env->process_->Signal(SIGKILL);
  });

  auto version = co_await connection_->Call("Browser.getVersion");
  if (!version) {
    if (process_) process_->Signal(SIGKILL);
    int status = process_ ? co_await process_->WaitForExit() : -1;
    if (state_ != State::Ended) OnProcessExited();
    if (status == 21) co_return Fail("the user-data folder is in use by another browser");
    co_return Fail("the browser did not start (exit status " + std::to_string(status) + ")");
  }
  LogInfo("webview", "browser started: " + json::serialize(version.Value()["product"]));

  json::object discover_params{{"discover", true}};
  auto discover = co_await connection_->Call("Target.setDiscoverTargets", std::move(discover_params));
  if (!discover) co_return Fail(discover.ErrorText());
  {
    // Pop-ups, shared and service workers are held before they run until their view (or,
    // for the workers the profile's pages share, the environment) has set them up.
    std::string product = JsonText(version.Value(), "product");
    product = product.substr(product.find('/') + 1);
    // A profile's own user agent is already the launch's; its client hints are the caller's.
    if (options_.user_agent.empty()) default_user_agent_ = DesktopUserAgentOverride(product);
    json::array filter{json::object{{"type", "page"}, {"exclude", false}},
                       json::object{{"type", "shared_worker"}, {"exclude", false}},
                       json::object{{"type", "service_worker"}, {"exclude", false}},
                       json::object{{"exclude", true}}};
    json::object attach{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true},
                        {"filter", std::move(filter)}};
    auto attaching = co_await connection_->Call("Target.setAutoAttach", std::move(attach));
    if (!attaching) co_return Fail(attaching.ErrorText());
  }
  if (InPrivate(options_)) {
    // Off the record: the browser keeps this context in memory only, and its pages, cookies
    // and storage go with it.
    auto context = co_await connection_->Call("Target.createBrowserContext");
    if (!context) co_return Fail("no private browsing context: " + context.ErrorText());
    const auto* id = context.Value().if_contains("browserContextId");
    if (!id || !id->is_string()) co_return Fail("no private browsing context");
    browser_context_id_ = std::string(id->as_string());
  }
  // The first page serves the environment's own calls; a private profile makes its own, in
  // its context, when it needs one.
  Result<json::object> targets = Fail("a private profile");
  if (browser_context_id_.empty()) targets = co_await connection_->Call("Target.getTargets");
  if (targets) {
    for (const auto& t : targets.Value()["targetInfos"].as_array()) {
      const auto& info = t.as_object();
      if (info.at("type").as_string() != "page") continue;
      json::object attach{{"targetId", info.at("targetId")}, {"flatten", true}};
      auto attached = co_await connection_->Call("Target.attachToTarget", std::move(attach));
      if (attached) service_session_ = std::string(attached.Value()["sessionId"].as_string());
      break;
    }
  }
  for (const auto& origin : options_.local_network_access_origins) {
    // Chromium 142 and later ask before a public page reaches this machine. In the installed
    // Chromium (156) the permission for 127.0.0.1 is "loopback-network" ("local-network" is
    // the private network, "local-network-access" is accepted but grants nothing); only the
    // loopback one is needed, for the local AI service.
    json::object permission{{"name", "loopback-network"}};
    json::object grant = InContext({{"permission", permission}, {"setting", "granted"}, {"origin", origin}});
    auto granted = co_await connection_->Call("Browser.setPermission", std::move(grant));
    if (!granted) LogWarning("webview", "loopback permission for " + origin + ": " + granted.ErrorText());
  }
  if (state_ != State::Starting) co_return Fail("the browser ended while starting");
  state_ = State::Running;
  co_return Status{};
}

void ChromiumEnvironment::OnBrowserEvent(const std::string& method, const json::object& params) {
  auto target_of = [&](const char* key) -> std::string {
    const auto* info = params.if_contains(key);
    if (!info) return {};
    if (info->is_string()) return std::string(info->as_string());
    if (info->is_object()) {
      if (const auto* id = info->as_object().if_contains("targetId"); id && id->is_string()) {
        return std::string(id->as_string());
      }
    }
    return {};
  };
  if (method == "Target.targetCreated") {
    const auto& info = params.at("targetInfo").as_object();
    const auto* opener = info.if_contains("openerId");
    if (info.at("type").as_string() == "page" && opener && opener->is_string()) {
      if (auto it = views_.find(std::string(opener->as_string())); it != views_.end()) {
        if (auto v = it->second.lock()) v->OnPopupCreated(target_of("targetInfo"));
      }
    }
  } else if (method == "Target.targetInfoChanged") {
    if (auto it = views_.find(target_of("targetInfo")); it != views_.end()) {
      if (auto v = it->second.lock()) v->OnTargetInfo(params.at("targetInfo").as_object());
    }
  } else if (method == "Target.targetDestroyed" || method == "Target.targetCrashed") {
    std::string id = target_of("targetId");
    popup_owners_.erase(id);
    if (auto it = views_.find(id); it != views_.end()) {
      auto v = it->second.lock();
      views_.erase(it);
      if (v) v->OnTargetGone();
    }
  } else if (method == "Target.attachedToTarget") {
    OnAutoAttached(params);
  } else if (method == "Browser.downloadWillBegin" || method == "Browser.downloadProgress") {
    // A download belongs to the page whose frame began it; its progress to the same page.
    std::string guid = params.contains("guid") && params.at("guid").is_string()
                           ? std::string(params.at("guid").as_string())
                           : std::string();
    std::string owner;
    if (method == "Browser.downloadWillBegin") {
      // The top frame's id is its target's id (a download from a sub-frame has no view here).
      owner = target_of("frameId");
      download_owners_[guid] = owner;
    } else if (auto it = download_owners_.find(guid); it != download_owners_.end()) {
      owner = it->second;
    }
    if (auto it = views_.find(owner); it != views_.end()) {
      if (auto v = it->second.lock()) v->OnDownloadEvent(method, params);
    }
    if (method == "Browser.downloadProgress" && params.contains("state") && params.at("state").is_string() &&
        params.at("state").as_string() != "inProgress")
      download_owners_.erase(guid);
  } else if (method == "Target.detachedFromTarget") {
    const auto* session = params.if_contains("sessionId");
    if (session && session->is_string() && session->as_string() == service_session_) service_session_.clear();
    if (session && session->is_string()) {
      std::string id(session->as_string());
      shared_workers_.erase(id);
      ForEachView([&](ChromiumWebView& v) { v.ForgetChild(id); });  // a pop-up's session
    }
  }
}

void ChromiumEnvironment::OnAutoAttached(const json::object& params) {
  std::string session = JsonText(params, "sessionId");
  const auto* info_value = params.if_contains("targetInfo");
  if (session.empty() || !info_value || !info_value->is_object()) return;
  const auto& info = info_value->as_object();
  std::string type = JsonText(info, "type");
  // Target.attachToTarget reports its own session here too: only held targets are ours to set up.
  const auto* waiting = params.if_contains("waitingForDebugger");
  if (!waiting || !waiting->is_bool() || !waiting->as_bool()) return;
  if (type == "page") {
    // A pop-up belongs to the view whose page, frame or pop-up opened it; every other page
    // is one of ours, attached on a session of its own.
    auto owner = popup_owners_.find(JsonText(info, "openerId"));
    std::shared_ptr<ChromiumWebView> view;
    if (auto it = views_.find(JsonText(info, "openerId")); it != views_.end()) view = it->second.lock();
    if (!view && owner != popup_owners_.end()) view = owner->second.lock();
    if (view && !view->IsClosed()) {
      popup_owners_[JsonText(info, "targetId")] = view;
      view->AttachPopup(session, JsonText(info, "targetId"));
      return;
    }
    connection_->Send("Runtime.runIfWaitingForDebugger", {}, session);
    connection_->Send("Target.detachFromTarget", {{"sessionId", session}});
    return;
  }
  // A shared or service worker: the profile's pages share it, so it gets what they all have.
  // An extension's own worker is no page's business.
  std::string url = JsonText(info, "url");
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    connection_->Send("Runtime.runIfWaitingForDebugger", {}, session);
    return;
  }
  shared_workers_.insert(session);
  SetUpWorker(session);
  connection_->Send("Runtime.runIfWaitingForDebugger", {}, session);
}

void ChromiumEnvironment::NoteChildTarget(const std::string& target_id, const std::shared_ptr<ChromiumWebView>& view) {
  if (!target_id.empty()) popup_owners_[target_id] = view;
}

void ChromiumEnvironment::SetUpWorker(const std::string& session) {
  for (const auto& [method, params] : WorkerOverrides()) connection_->Send(method, params, session);
  for (const auto& script : worker_scripts_) {
    json::object evaluate{{"expression", script}, {"silent", true}};
    connection_->Send("Runtime.evaluate", std::move(evaluate), session);
  }
}

std::vector<std::pair<std::string, json::object>> ChromiumEnvironment::WorkerOverrides() const {
  std::vector<std::pair<std::string, json::object>> out;
  const auto& agent = worker_user_agent_.empty() ? default_user_agent_ : worker_user_agent_;
  if (!agent.empty()) out.emplace_back("Network.setUserAgentOverride", agent);
  for (const auto& [method, params] : worker_overrides_) out.emplace_back(method, params);
  return out;
}

void ChromiumEnvironment::NoteWorkerOverride(const std::string& method, const json::object& params) {
  if (method == "Emulation.setUserAgentOverride" || method == "Network.setUserAgentOverride") {
    worker_user_agent_ = params;
    std::string agent = JsonText(params, "userAgent");
    if (!agent.empty() && agent != launch_user_agent_ && !told_launch_user_agent_) {
      told_launch_user_agent_ = true;
      LogInfo("webview", "a view's user agent is not the launch's: shared and service workers keep the launch's (" +
                             launch_user_agent_ + "); set it in the environment options");
    }
  } else {
    bool found = false;
    for (auto& [m, p] : worker_overrides_) {
      if (m == method) {
        p = params;
        found = true;
      }
    }
    if (!found) worker_overrides_.emplace_back(method, params);
  }
  for (const auto& session : shared_workers_) {
    connection_->Send(method == "Emulation.setUserAgentOverride" ? "Network.setUserAgentOverride" : method, params,
                      session);
  }
}

void ChromiumEnvironment::AddWorkerScript(const std::string& script) {
  // Views of one profile add the same scripts; a worker they share runs each once.
  if (std::find(worker_scripts_.begin(), worker_scripts_.end(), script) == worker_scripts_.end())
    worker_scripts_.push_back(script);
}

void ChromiumEnvironment::OnProcessExited() {
  if (state_ == State::Ended) return;
  state_ = State::Ended;
  ForEachView([](ChromiumWebView& v) { v.OnTargetGone(); });
  views_.clear();
  RemoveStaleLocks();
  ReleaseSlot(slot_);
  if (!closed_by_us_) {
    LogWarning("webview", "the browser of " + options_.user_data_folder + " ended by itself");
    exited_.Raise();
  }
}

void ChromiumEnvironment::RemoveStaleLocks() {
  if (!process_) return;
  // Chromium's profile lock is a symbolic link "host-pid"; a killed browser leaves it.
  std::error_code ec;
  fs::path folder(options_.user_data_folder);
  auto target = fs::read_symlink(folder / "SingletonLock", ec);
  if (ec) return;
  std::string text = target.string();
  std::string suffix = "-" + std::to_string(process_->Pid());
  if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return;
  for (const char* name : {"SingletonLock", "SingletonSocket", "SingletonCookie"})
    fs::remove(folder / name, ec);
}

json::object ChromiumEnvironment::InContext(json::object params) const {
  if (!browser_context_id_.empty()) params["browserContextId"] = browser_context_id_;
  return params;
}

Task<Result<std::string>> ChromiumEnvironment::ServiceSession() {
  auto self = shared_from_this();
  if (!service_session_.empty()) co_return service_session_;
  json::object create = InContext({{"url", "about:blank"}, {"background", true}});
  auto created = co_await connection_->Call("Target.createTarget", std::move(create));
  if (!created) co_return Fail(created.ErrorText());
  json::object attach{{"targetId", created.Value()["targetId"]}, {"flatten", true}};
  auto attached = co_await connection_->Call("Target.attachToTarget", std::move(attach));
  if (!attached) co_return Fail(attached.ErrorText());
  service_session_ = std::string(attached.Value()["sessionId"].as_string());
  co_return service_session_;
}

Task<Result<std::shared_ptr<WebView>>> ChromiumEnvironment::CreateView(ViewPlacement placement) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  auto view = co_await ChromiumWebView::Create(self, placement);
  if (!view) co_return Fail(view.ErrorText());
  views_[view.Value()->TargetId()] = view.Value();
  co_return std::shared_ptr<WebView>(view.Value());
}

Task<Result<std::string>> ChromiumEnvironment::AddBrowserExtension(std::string folder) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  if (!options_.browser_extensions_enabled) co_return Fail("browser extensions are not enabled");
  std::error_code ec;
  auto absolute = fs::absolute(folder, ec);
  json::object load{{"path", absolute.string()}};
  // Extensions stay out of off-the-record contexts unless they are let in.
  if (!browser_context_id_.empty()) load["enableInIncognito"] = true;
  auto loaded = co_await connection_->Call("Extensions.loadUnpacked", std::move(load));
  if (!loaded) co_return Fail(loaded.ErrorText());
  co_return std::string(loaded.Value()["id"].as_string());
}

Task<Status> ChromiumEnvironment::ClearBrowsingData(std::uint32_t kinds) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  std::set<std::string> origins = origins_;
  std::string types = StorageTypesFor(kinds);
  if (!types.empty()) {
    // Origins of the stored cookies count as seen too: they may come from an earlier run.
    auto cookies = co_await connection_->Call("Storage.getCookies", InContext({}));
    if (cookies) {
      for (const auto& c : cookies.Value()["cookies"].as_array()) {
        std::string domain(c.as_object().at("domain").as_string());
        if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
        for (const char* scheme : {"http://", "https://"}) origins.insert(scheme + domain);
      }
    }
  }
  if (KindsClearCookies(kinds)) {
    auto cleared = co_await connection_->Call("Storage.clearCookies", InContext({}));
    if (!cleared) co_return Fail(cleared.ErrorText());
  }
  if (types.empty() && !KindsClearDiskCache(kinds)) co_return Status{};
  auto session = co_await ServiceSession();
  if (!session) co_return Fail(session.ErrorText());
  for (const auto& origin : origins) {
    json::object clear{{"origin", origin}, {"storageTypes", types}};
    auto cleared =
        co_await connection_->Call("Storage.clearDataForOrigin", std::move(clear), session.Value());
    if (!cleared) co_return Fail(cleared.ErrorText());
  }
  if (KindsClearDiskCache(kinds)) {
    auto cleared = co_await connection_->Call("Network.clearBrowserCache", json::object(), session.Value());
    if (!cleared) co_return Fail(cleared.ErrorText());
  }
  co_return Status{};
}

Task<Result<std::vector<Cookie>>> ChromiumEnvironment::GetCookies(std::string uri) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  Result<json::object> answer = Fail("");
  if (uri.empty()) {
    answer = co_await connection_->Call("Storage.getCookies", InContext({}));
  } else {
    // Asked on the page that shows the address, the browser adds the partitioned cookies of
    // that page's top-level site; the background page has no partition of its own.
    std::string page_session;
    for (const auto& [id, weak] : views_) {
      auto view = weak.lock();
      if (view && view->Usable() && view->source_ == uri) page_session = view->session_;
    }
    if (page_session.empty()) {
      auto session = co_await ServiceSession();
      if (!session) co_return Fail(session.ErrorText());
      page_session = session.Value();
    }
    json::object query{{"urls", json::array{json::value(uri)}}};
    answer = co_await connection_->Call("Network.getCookies", std::move(query), page_session);
  }
  if (!answer) co_return Fail(answer.ErrorText());
  std::vector<Cookie> out;
  for (const auto& c : answer.Value()["cookies"].as_array()) out.push_back(CookieFromCdp(c.as_object()));
  co_return out;
}

Task<Status> ChromiumEnvironment::AddOrUpdateCookie(Cookie cookie) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  json::object cookies = InContext({{"cookies", json::array{CookieToCdp(cookie)}}});
  auto set = co_await connection_->Call("Storage.setCookies", std::move(cookies));
  if (!set) co_return Fail(set.ErrorText());
  co_return Status{};
}

Task<Status> ChromiumEnvironment::DeleteCookie(Cookie cookie) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  auto session = co_await ServiceSession();
  if (!session) co_return Fail(session.ErrorText());
  json::object which{
      {"name", cookie.name}, {"domain", cookie.domain}, {"path", cookie.path.empty() ? "/" : cookie.path}};
  auto deleted = co_await connection_->Call("Network.deleteCookies", std::move(which), session.Value());
  if (!deleted) co_return Fail(deleted.ErrorText());
  co_return Status{};
}

Task<Status> ChromiumEnvironment::DeleteCookies(std::string name, std::string uri) {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  auto session = co_await ServiceSession();
  if (!session) co_return Fail(session.ErrorText());
  json::object which{{"name", name}, {"url", uri}};
  auto deleted = co_await connection_->Call("Network.deleteCookies", std::move(which), session.Value());
  if (!deleted) co_return Fail(deleted.ErrorText());
  co_return Status{};
}

Task<Status> ChromiumEnvironment::DeleteAllCookies() {
  auto self = shared_from_this();
  if (!IsRunning()) co_return Fail("the browser is not running");
  auto cleared = co_await connection_->Call("Storage.clearCookies", InContext({}));
  if (!cleared) co_return Fail(cleared.ErrorText());
  co_return Status{};
}

Task<void> ChromiumEnvironment::Close() {
  auto self = shared_from_this();
  if (!process_ || state_ == State::Ended) co_return;
  if (state_ != State::Closing) {
    state_ = State::Closing;
    closed_by_us_ = true;
    slot_->closing = true;
    if (!browser_context_id_.empty()) {
      json::object dispose{{"browserContextId", browser_context_id_}};
      auto disposed = co_await connection_->Call("Target.disposeBrowserContext", std::move(dispose), {},
                                                 config_.close_timeout);
      if (!disposed)
        LogWarning("webview", "the private context stays until the browser ends: " + disposed.ErrorText());
    }
    // Browser.close keeps the cookies; a signal seconds after they were set loses them.
    connection_->Send("Browser.close");
    std::weak_ptr<ChromiumEnvironment> weak = weak_from_this();
    auto bound = config_.close_timeout;
    dispatcher_.PostAfter(bound, [weak, bound, &dispatcher = dispatcher_] {
      auto env = weak.lock();
      if (!env || env->state_ == State::Ended) return;
      env->connection_->CloseWrite();
      dispatcher.PostAfter(bound, [weak] {
        auto e = weak.lock();
        if (e && e->state_ != State::Ended && e->process_) {
          LogWarning("webview", "the browser does not end; killing it");
          e->process_->Signal(SIGKILL);
        }
      });
    });
  }
  co_await process_->WaitForExit();
  if (state_ != State::Ended) OnProcessExited();
}

ChromiumLauncher::ChromiumLauncher(Dispatcher& dispatcher, ChromiumConfig config)
    : dispatcher_(dispatcher), config_(std::move(config)) {
  OpenDispatcherGate(dispatcher_);
}

ChromiumLauncher::~ChromiumLauncher() { CloseDispatcherGate(dispatcher_); }

std::string ChromiumLauncher::DefaultUserAgent() {
  // The launch takes the last one the configuration names before making its own.
  for (auto it = config_.extra_arguments.rbegin(); it != config_.extra_arguments.rend(); ++it) {
    if (it->rfind("--user-agent=", 0) == 0) return it->substr(13);
  }
  return DesktopUserAgent(BrowserVersionOf(config_.executable));
}

Task<Result<std::shared_ptr<BrowserEnvironment>>> ChromiumLauncher::CreateEnvironment(
    EnvironmentOptions options) {
  std::error_code ec;
  fs::path folder(options.user_data_folder);
  if (folder.empty()) co_return Fail("no user-data folder");
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) co_return Fail("cannot create " + folder.string() + ": " + ec.message());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  std::string key = fs::weakly_canonical(folder, ec).string();
  std::shared_ptr<FolderSlot> slot;
  for (;;) {
    std::shared_ptr<FolderSlot> existing;
    {
      std::lock_guard lock(g_registry_mu);
      auto it = Registry().find(key);
      if (it == Registry().end()) {
        slot = std::make_shared<FolderSlot>();
        slot->key = key;
        Registry().emplace(key, slot);
        break;
      }
      existing = it->second;
    }
    if (!existing->closing) co_return Fail("the user-data folder is in use: " + key);
    // A restart: the old browser is on its way out; its folder is free once it has exited.
    Promise<bool> freed(dispatcher_);
    existing->free_waiters.push_back(freed);
    co_await freed.GetFuture();
  }
  auto env = std::make_shared<ChromiumEnvironment>(dispatcher_, config_, std::move(options), slot);
  auto started = co_await env->Start();
  if (!started) co_return Fail(started.ErrorText());
  co_return std::shared_ptr<BrowserEnvironment>(env);
}

}  // namespace ZorvWeb::platform::chromium

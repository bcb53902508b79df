#include "platform/sim/sim_browser_environment.h"

#include <algorithm>
#include <boost/url/parse.hpp>

namespace ZorvWeb::platform::sim {

// An address that does not parse matches nothing. A domain with a leading dot covers the bare host
// and its subdomains; without the dot the host must be equal.
bool SimCookieMatches(const Cookie& cookie, const std::string& uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return false;
  std::string host(parsed->encoded_host());
  std::string path(parsed->encoded_path());
  if (path.empty()) path = "/";
  const std::string& domain = cookie.domain;
  bool host_ok;
  if (!domain.empty() && domain.front() == '.') {
    std::string bare = domain.substr(1);
    // The compared tail keeps the dot: for .example.com, a.example.com matches, while
    // badexample.com ends in dexample.com and does not.
    host_ok = host == bare || (host.size() > domain.size() &&
                               host.compare(host.size() - domain.size(), domain.size(), domain) == 0);
  } else {
    host_ok = host == domain;
  }
  if (!host_ok) return false;
  const std::string cookie_path = cookie.path.empty() ? "/" : cookie.path;
  if (path.rfind(cookie_path, 0) != 0) return false;
  if (cookie.secure && parsed->scheme() != "https" && parsed->scheme() != "wss") return false;
  return true;
}

SimBrowserEnvironment::SimBrowserEnvironment(Dispatcher& dispatcher, EnvironmentOptions options,
                                             std::shared_ptr<SimProfileStore> store,
                                             std::function<void(const std::string&)> on_closed)
    : dispatcher_(dispatcher),
      options_(std::move(options)),
      store_(std::move(store)),
      on_closed_(std::move(on_closed)) {}

SimBrowserEnvironment::~SimBrowserEnvironment() {
  // Only an environment that was never shut down reports here. A closed one already did, and a
  // second report could erase the entry of a newer environment on the same folder.
  if (running_ && on_closed_) on_closed_(options_.user_data_folder);
}

void SimBrowserEnvironment::Record(std::string op, std::vector<std::string> args) {
  calls_.push_back(SimCall{std::move(op), std::move(args)});
}

std::vector<std::string> SimBrowserEnvironment::CallNames() const {
  std::vector<std::string> names;
  for (const auto& c : calls_) names.push_back(c.op);
  return names;
}

void SimBrowserEnvironment::FailNext(const std::string& op, std::string message) {
  failures_[op].push_back(std::move(message));
}

// Failures queue up per operation and each is used once, in the order FailNext added them.
std::optional<std::string> SimBrowserEnvironment::TakeFailure(const std::string& op) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.empty()) return std::nullopt;
  std::string message = std::move(it->second.front());
  it->second.erase(it->second.begin());
  return message;
}

std::vector<std::shared_ptr<SimWebView>> SimBrowserEnvironment::Views() const {
  std::vector<std::shared_ptr<SimWebView>> out;
  for (const auto& w : views_) {
    // Views are held weakly, so one that its owners dropped is skipped here just like a closed
    // one.
    if (auto v = w.lock(); v && !v->IsClosed()) out.push_back(v);
  }
  return out;
}

std::shared_ptr<SimWebView> SimBrowserEnvironment::LastView() const {
  auto views = Views();
  return views.empty() ? nullptr : views.back();
}

Task<Result<std::shared_ptr<WebView>>> SimBrowserEnvironment::CreateView(ViewPlacement placement) {
  // Keeps the environment alive while the coroutine is suspended, since the code after the yield
  // uses its members.
  auto self = shared_from_this();
  Record("CreateView", {std::to_string(static_cast<int>(placement))});
  // Taken before the yield, so the failure belongs to this call even if another CreateView starts
  // before it resumes. It is used up even when the browser turns out not to be running.
  auto failure = TakeFailure("CreateView");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  if (failure) co_return Fail(*failure);
  auto view = std::make_shared<SimWebView>(dispatcher_, placement, weak_from_this());
  views_.push_back(view);
  co_return std::shared_ptr<WebView>(view);
}

Task<Result<std::string>> SimBrowserEnvironment::AddBrowserExtension(std::string folder) {
  auto self = shared_from_this();
  Record("AddBrowserExtension", {folder});
  auto failure = TakeFailure("AddBrowserExtension");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  if (failure) co_return Fail(*failure);
  if (!options_.browser_extensions_enabled) co_return Fail("browser extensions are not enabled");
  store_->extensions.push_back(folder);
  // Numbered by the store's count, so the first extension is simext1 and the next simext2; the
  // count goes on after a restart on a folder that keeps its store.
  co_return "simext" + std::to_string(store_->extensions.size());
}

Task<Status> SimBrowserEnvironment::ClearBrowsingData(std::uint32_t kinds) {
  auto self = shared_from_this();
  Record("ClearBrowsingData", {std::to_string(kinds)});
  auto failure = TakeFailure("ClearBrowsingData");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  if (failure) co_return Fail(*failure);
  cleared_kinds_.push_back(kinds);
  // The kinds are bits of a mask, and any one of these three empties the whole jar; a request
  // without them is only recorded.
  if (kinds & (kDataCookies | kDataAllSite | kDataAllProfile)) store_->cookies.clear();
  co_return Status{};
}

Task<Result<std::vector<Cookie>>> SimBrowserEnvironment::GetCookies(std::string uri) {
  auto self = shared_from_this();
  Record("GetCookies", {uri});
  auto failure = TakeFailure("GetCookies");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  if (failure) co_return Fail(*failure);
  std::vector<Cookie> out;
  for (const auto& c : store_->cookies) {
    if (uri.empty() || SimCookieMatches(c, uri)) out.push_back(c);
  }
  co_return out;
}

Task<Status> SimBrowserEnvironment::AddOrUpdateCookie(Cookie cookie) {
  auto self = shared_from_this();
  Record("AddOrUpdateCookie", {cookie.name, cookie.value, cookie.domain, cookie.path});
  auto failure = TakeFailure("AddOrUpdateCookie");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  if (failure) co_return Fail(*failure);
  if (cookie.name.empty() && cookie.value.empty()) co_return Fail("invalid cookie");
  if (cookie.domain.empty()) co_return Fail("a cookie needs a domain");
  // Filled in before the search, so a cookie given without a path replaces the one stored under /
  // instead of adding a second.
  if (cookie.path.empty()) cookie.path = "/";
  auto& jar = store_->cookies;
  auto same = [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  };
  if (auto it = std::find_if(jar.begin(), jar.end(), same); it != jar.end()) {
    *it = std::move(cookie);
  } else {
    jar.push_back(std::move(cookie));
  }
  co_return Status{};
}

Task<Status> SimBrowserEnvironment::DeleteCookie(Cookie cookie) {
  auto self = shared_from_this();
  Record("DeleteCookie", {cookie.name, cookie.domain, cookie.path});
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  std::erase_if(store_->cookies, [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  co_return Status{};
}

Task<Status> SimBrowserEnvironment::DeleteCookies(std::string name, std::string uri) {
  auto self = shared_from_this();
  Record("DeleteCookies", {name, uri});
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  std::erase_if(store_->cookies, [&](const Cookie& c) { return c.name == name && SimCookieMatches(c, uri); });
  co_return Status{};
}

Task<Status> SimBrowserEnvironment::DeleteAllCookies() {
  auto self = shared_from_this();
  Record("DeleteAllCookies");
  co_await Yield(dispatcher_);
  if (!running_) co_return Fail("the browser is not running");
  store_->cookies.clear();
  co_return Status{};
}

void SimBrowserEnvironment::Shutdown() {
  if (!running_) return;
  // Cleared first, so a call back into Shutdown while the views close returns at once, and
  // operations that resume later report failure.
  running_ = false;
  for (auto& view : Views()) view->CloseFromBrowser();
  // Session cookies do not outlive the browser.
  std::erase_if(store_->cookies, [](const Cookie& c) { return c.IsSession(); });
  // Comes last, so the folder is free only once its store is ready for the next launch.
  if (on_closed_) on_closed_(options_.user_data_folder);
}

Task<void> SimBrowserEnvironment::Close() {
  auto self = shared_from_this();
  Record("Close");
  // Set before the yield: a launch on the same folder then waits for Shutdown instead of failing
  // as in use.
  closing_ = true;
  co_await Yield(dispatcher_);
  Shutdown();
}

void SimBrowserEnvironment::CrashBrowser() {
  if (!running_) return;
  // Shutdown comes first, so handlers of the exit event find the browser stopped and its folder
  // free to launch on again.
  Shutdown();
  exited_.Raise();
}

struct SimBrowserLauncher::Shared {
  std::map<std::string, std::shared_ptr<SimProfileStore>> stores;
  std::map<std::string, std::weak_ptr<SimBrowserEnvironment>> busy;  // folders in use
};

SimBrowserLauncher::SimBrowserLauncher(Dispatcher& dispatcher)
    : dispatcher_(dispatcher), shared_(std::make_shared<Shared>()) {}

SimBrowserLauncher::~SimBrowserLauncher() = default;

std::string SimBrowserLauncher::DefaultUserAgent() {
  return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 Safari/537.36";
}

std::shared_ptr<SimProfileStore> SimBrowserLauncher::StoreOf(const std::string& folder) {
  auto& store = shared_->stores[folder];
  if (!store) store = std::make_shared<SimProfileStore>();
  return store;
}

Task<Result<std::shared_ptr<BrowserEnvironment>>> SimBrowserLauncher::CreateEnvironment(
    EnvironmentOptions options) {
  auto failure = std::exchange(next_failure_, std::nullopt);
  auto shared = shared_;
  co_await Yield(dispatcher_);
  if (failure) co_return Fail(*failure);
  if (options.user_data_folder.empty()) co_return Fail("no user-data folder");
  // A restart: while the old environment is closing, wait for it as the real backend does.
  for (auto it = shared->busy.find(options.user_data_folder); it != shared->busy.end();
       it = shared->busy.find(options.user_data_folder)) {
    auto old = it->second.lock();
    if (!old || !old->IsClosing()) co_return Fail("the user-data folder is in use");
    // The closing environment erases its entry when it shuts down, so the map is searched afresh
    // after each yield instead of reusing the iterator.
    co_await Yield(dispatcher_);
  }
  std::weak_ptr<Shared> weak = shared;
  // A private profile starts empty and its store goes with the environment.
  auto store = InPrivate(options) ? std::make_shared<SimProfileStore>() : StoreOf(options.user_data_folder);
  auto env = std::make_shared<SimBrowserEnvironment>(dispatcher_, options, std::move(store),
                                                     [weak](const std::string& folder) {
                                                       // An environment may outlive the launcher; its
                                                       // report then finds no registry and does nothing.
                                                       if (auto s = weak.lock()) s->busy.erase(folder);
                                                     });
  // No yield lies between the busy check and this entry, so two launches on one folder cannot both
  // get through.
  shared->busy[options.user_data_folder] = env;
  launched_.push_back(env);
  co_return std::shared_ptr<BrowserEnvironment>(env);
}

}  // namespace ZorvWeb::platform::sim

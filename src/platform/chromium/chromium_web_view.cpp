#include "platform/chromium/chromium_web_view.h"

#include <boost/json.hpp>
#include <random>

#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/json_fields.h"
#include "platform/log.h"
#include "platform/navigation_address.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;

namespace {

// Overrides that Chromium keeps per target: a frame in another process or a pop-up needs
// them again.
bool IsPerTargetOverride(std::string_view method) {
  for (std::string_view m : {"Emulation.setUserAgentOverride", "Network.setUserAgentOverride",
                             "Emulation.setDeviceMetricsOverride", "Emulation.setTouchEmulationEnabled",
                             "Emulation.setTimezoneOverride", "Emulation.setLocaleOverride",
                             "Emulation.setGeolocationOverride", "Emulation.setEmulatedMedia",
                             "Network.setExtraHTTPHeaders"}) {
    if (method == m) return true;
  }
  return false;
}

bool IsUserAgentOverride(std::string_view method) {
  return method == "Emulation.setUserAgentOverride" || method == "Network.setUserAgentOverride";
}

// Of those, what a worker has: it takes its user agent and headers from its own session.
bool IsWorkerOverride(std::string_view method) {
  return IsUserAgentOverride(method) || method == "Network.setExtraHTTPHeaders";
}

// Workers have no Emulation domain; the Network one takes the same parameters.
std::string WorkerMethod(const std::string& method) {
  return method == "Emulation.setUserAgentOverride" ? "Network.setUserAgentOverride" : method;
}

// A call that ends an override: what it ends is not replayed any more.
std::string_view ClearedOverride(std::string_view method) {
  if (method == "Emulation.clearDeviceMetricsOverride") return "Emulation.setDeviceMetricsOverride";
  if (method == "Emulation.clearGeolocationOverride") return "Emulation.setGeolocationOverride";
  return {};
}

// Children attach held until set up; shared and service workers are the environment's.
const json::object kAutoAttach{{"autoAttach", true},
                               {"waitForDebuggerOnStart", true},
                               {"flatten", true},
                               {"filter", json::array{json::object{{"type", "shared_worker"}, {"exclude", true}},
                                                      json::object{{"type", "service_worker"}, {"exclude", true}},
                                                      json::object{{"type", "browser"}, {"exclude", true}},
                                                      json::object{{"type", "tab"}, {"exclude", true}},
                                                      json::object{}}}};

std::vector<std::pair<std::string, json::object>> SessionSetup(const std::string& binding,
                                                               const std::string& shim) {
  return {
      {"Page.enable", {}},
      {"Runtime.enable", {}},
      {"Network.enable", {}},
      {"Runtime.addBinding", {{"name", binding}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", shim}}},
  };
}

}  // namespace

std::string ChromiumWebView::RandomName(const char* prefix) {
  std::random_device rd;
  std::string out(prefix);
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 20; ++i) out += kChars[rd() % 36];
  return out;
}

ChromiumWebView::ChromiumWebView(std::shared_ptr<ChromiumEnvironment> environment, ViewPlacement placement)
    : environment_(std::move(environment)),
      cdp_(environment_->Connection()),
      placement_(placement),
      binding_(RandomName("__zwvb")),
      dispatch_(RandomName("__zwvd")) {}

ChromiumWebView::~ChromiumWebView() {
  for (auto t : subscriptions_) cdp_->Unsubscribe(t);
  if (!closed_ && cdp_->IsOpen() && !target_id_.empty())
    cdp_->Send("Target.closeTarget", {{"targetId", target_id_}});
}

Task<Result<std::shared_ptr<ChromiumWebView>>> ChromiumWebView::Create(
    std::shared_ptr<ChromiumEnvironment> environment, ViewPlacement placement) {
  auto view = std::make_shared<ChromiumWebView>(environment, placement);
  auto& cdp = *view->cdp_;
  json::object create = environment->InContext({{"url", "about:blank"}});
  if (placement == ViewPlacement::OwnWindow) create["newWindow"] = true;
  auto created = co_await cdp.Call("Target.createTarget", std::move(create));
  if (!created) co_return Fail(created.ErrorText());
  view->target_id_ = JsonText(created.Value(), "targetId");
  json::object attach{{"targetId", view->target_id_}, {"flatten", true}};
  auto attached = co_await cdp.Call("Target.attachToTarget", std::move(attach));
  if (!attached) co_return Fail(attached.ErrorText());
  view->session_ = JsonText(attached.Value(), "sessionId");
  view->scripts_.push_back(WebViewShimScript(view->binding_, view->dispatch_));
  // The desktop a profile looks like, before anything the caller overrides.
  if (!environment->DefaultUserAgentOverride().empty())
    view->Remember("Emulation.setUserAgentOverride", environment->DefaultUserAgentOverride());
  bool dark = environment->Options().color_scheme == ColorScheme::Dark;
  json::object scheme{{"name", "prefers-color-scheme"}, {"value", dark ? "dark" : "light"}};
  view->Remember("Emulation.setEmulatedMedia", {{"features", json::array{scheme}}});
  auto ready = co_await view->SetUpOwnSession();
  if (!ready) co_return Fail(ready.ErrorText());
  co_return view;
}

Task<Status> ChromiumWebView::SetUpOwnSession() {
  auto self = shared_from_this();
  auto& cdp = *cdp_;
  std::weak_ptr<ChromiumWebView> weak = self;
  subscriptions_.push_back(cdp.Subscribe(session_, [weak](const std::string& m, const json::object& p) {
    if (auto v = weak.lock()) v->OnEvent(m, p);
  }));
  // The binding exists only after Runtime.enable, and must exist before the shim runs.
  auto setup = SessionSetup(binding_, scripts_.front());
  for (std::size_t i = 1; i < scripts_.size(); ++i)
    setup.emplace_back("Page.addScriptToEvaluateOnNewDocument", json::object{{"source", scripts_[i]}});
  for (const auto& override : overrides_) setup.push_back(override);
  setup.emplace_back("Target.setAutoAttach", kAutoAttach);
  // File inputs ask the host (FileChooserOpening) instead of a chooser headless cannot show.
  setup.emplace_back("Page.setInterceptFileChooserDialog", json::object{{"enabled", true}});
  for (auto& [method, params] : setup) {
    auto r = co_await cdp.Call(method, std::move(params), session_);
    if (!r) co_return Fail(method + ": " + r.ErrorText());
  }
  co_return Status{};
}

Task<void> ChromiumWebView::AdoptPopupTask(std::shared_ptr<ChromiumWebView> opener, std::string session,
                                           std::string target_id, PopupWindowOpenedArgs args) {
  // The pop-up waits to run: it gets its own session set up as a view of its own, with what
  // the opener's pages have (the profile's overrides and document scripts, a shim of its own).
  auto view = std::make_shared<ChromiumWebView>(opener->environment_, ViewPlacement::OwnWindow);
  view->target_id_ = target_id;
  view->session_ = session;
  view->scripts_.push_back(WebViewShimScript(view->binding_, view->dispatch_));
  view->scripts_.insert(view->scripts_.end(), std::next(opener->scripts_.begin()), opener->scripts_.end());
  view->worker_scripts_ = opener->worker_scripts_;
  view->overrides_ = opener->overrides_;
  view->user_agent_ = opener->user_agent_;
  view->autofill_ = opener->autofill_;
  view->password_autosave_ = opener->password_autosave_;
  view->environment_->views_[target_id] = view;
  auto ready = co_await view->SetUpOwnSession();
  if (!ready) {
    LogWarning("webview", "a pop-up window could not be set up: " + ready.ErrorText());
    view->Close();
    co_return;
  }
  view->cdp_->Send("Runtime.runIfWaitingForDebugger", {}, session);
  args.view = view;
  if (opener->Usable()) opener->popup_window_.Raise(args);
}

bool ChromiumWebView::Usable() const { return !closed_ && cdp_->IsOpen(); }

void ChromiumWebView::MarkClosed() {
  closed_ = true;
  frame_handler_ = nullptr;
  for (auto t : subscriptions_) cdp_->Unsubscribe(t);
  subscriptions_.clear();
  // Calls still on their way (a script that keeps its page busy) would otherwise never end.
  cdp_->FailSession(session_, "the view is closed");
  for (const auto& child : children_) cdp_->FailSession(child, "the view is closed");
  children_.clear();
  top_contexts_.clear();
}

void ChromiumWebView::OnTargetGone() {
  if (closed_) return;
  MarkClosed();
  closed_event_.Raise();
}

void ChromiumWebView::OnTargetInfo(const json::object& info) {
  title_ = JsonText(info, "title");
  // The browser process reports this after it committed a navigation, so the history it
  // gives now is current (the page session may report a navigation a little earlier).
  RefreshHistory();
}

void ChromiumWebView::OnEvent(const std::string& method, const json::object& params) {
  if (closed_) return;
  if (OnSurfaceEvent(method, params)) return;
  if (method == "Runtime.bindingCalled") {
    if (JsonText(params, "name") != binding_) return;
    const auto* context = params.if_contains("executionContextId");
    if (!context || !context->is_int64() || !top_contexts_.count(static_cast<int>(context->as_int64())))
      return;
    WebMessageReceivedArgs args;
    args.source = source_;
    args.json = JsonText(params, "payload");
    boost::system::error_code ec;
    auto value = json::parse(args.json, ec, {}, CdpParseOptions());
    if (ec) return;
    if (value.is_string()) args.text = std::string(value.as_string());
    web_message_.Raise(args);
  } else if (method == "Runtime.executionContextCreated") {
    const auto& context = params.at("context").as_object();
    const auto* aux = context.if_contains("auxData");
    if (aux && aux->is_object()) {
      const auto& a = aux->as_object();
      const auto* is_default = a.if_contains("isDefault");
      if (JsonText(a, "frameId") == target_id_ && is_default && is_default->is_bool() && is_default->as_bool()) {
        top_contexts_.insert(static_cast<int>(context.at("id").as_int64()));
      }
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    if (const auto* id = params.if_contains("executionContextId"); id && id->is_int64()) {
      top_contexts_.erase(static_cast<int>(id->as_int64()));
    }
  } else if (method == "Runtime.executionContextsCleared") {
    top_contexts_.clear();
  } else if (method == "Page.frameNavigated") {
    const auto& frame = params.at("frame").as_object();
    if (frame.contains("parentId")) return;
    source_ = JsonText(frame, "url") + JsonText(frame, "urlFragment");
    environment_->NoteOrigin(source_);
    if (source_.rfind("chrome-error://", 0) != 0) suppress_error_load_ = false;
    RefreshHistory();
    if (JsonText(params, "type") == "BackForwardCacheRestore") RaiseCompleted(true, {});
  } else if (method == "Page.navigatedWithinDocument") {
    if (JsonText(params, "frameId") != target_id_) return;
    source_ = JsonText(params, "url");
    RefreshHistory();
  } else if (method == "Page.loadEventFired") {
    RefreshHistory();
    bool error_page = source_.rfind("chrome-error://", 0) == 0;
    if (error_page && suppress_error_load_) {
      suppress_error_load_ = false;
      return;
    }
    if (error_page) error_page_seen_ = true;
    RaiseCompleted(!error_page, error_page ? "the page could not be loaded" : "");
  } else if (method == "Fetch.requestPaused") {
    OnDocumentRequest(params);
  } else if (method == "Page.windowOpen") {
    OnWindowOpen(params);
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(session_, params);
  } else if (method.rfind("Network.", 0) == 0) {
    OnNetworkEvent(method, params);
  } else if (method == "Target.attachedToTarget") {
    AttachChild(params);
  } else if (method == "Target.detachedFromTarget") {
    ForgetChild(JsonText(params, "sessionId"));
  } else if (method == "Inspector.targetCrashed") {
    OnTargetGone();
  }
}

void ChromiumWebView::OnNetworkEvent(const std::string& method, const json::object& params) {
  if (method == "Network.requestWillBeSent") {
    // Only the method is kept, until the answer; a page that never lets requests end
    // cannot make this grow without bound.
    if (request_methods_.size() > 4096) request_methods_.clear();
    request_methods_[JsonText(params, "requestId")] = JsonText(params.at("request").as_object(), "method");
  } else if (method == "Network.loadingFailed" || method == "Network.loadingFinished") {
    request_methods_.erase(JsonText(params, "requestId"));
  } else if (method == "Network.responseReceived") {
    OnResponse(params);
  }
}

void ChromiumWebView::OnResponse(const json::object& params) {
  const auto& response = params.at("response").as_object();
  WebResourceResponseReceivedArgs args;
  args.uri = JsonText(response, "url");
  auto request_id = JsonText(params, "requestId");
  if (auto it = request_methods_.find(request_id); it != request_methods_.end()) {
    args.method = it->second;
    request_methods_.erase(it);
  }
  if (const auto* s = response.if_contains("status"); s && s->is_number()) args.status = s->to_number<int>();
  args.reason = JsonText(response, "statusText");
  if (const auto* h = response.if_contains("headers"); h && h->is_object()) {
    for (const auto& [name, value] : h->as_object()) {
      args.headers.emplace_back(std::string(name), value.is_string() ? std::string(value.as_string()) : "");
    }
  }
  environment_->NoteOrigin(args.uri);
  if (JsonText(params, "type") == "Document" && JsonText(params, "frameId") == target_id_) last_status_ = args.status;
  response_.Raise(args);
}

void ChromiumWebView::AttachChild(const json::object& params) {
  std::string child = JsonText(params, "sessionId");
  const auto& info = params.at("targetInfo").as_object();
  std::string type = JsonText(info, "type");
  if (type == "iframe") {
    environment_->NoteChildTarget(JsonText(info, "targetId"), shared_from_this());
    Watch(child);
    SetUpDocumentSession(child);
  } else if (type == "worker") {
    Watch(child);
    workers_.insert(child);
    SetUpWorkerSession(child);
  } else {
    cdp_->Send("Runtime.runIfWaitingForDebugger", {}, child);
  }
}

void ChromiumWebView::AttachPopup(const std::string& session, const std::string& target_id) {
  if (!Usable()) {
    cdp_->Send("Runtime.runIfWaitingForDebugger", {}, session);
    return;
  }
  if (auto own = own_windows_.find(target_id); own != own_windows_.end()) {
    auto opened = std::move(own->second);
    own_windows_.erase(own);
    AdoptPopupTask(shared_from_this(), session, target_id, std::move(opened)).Detach();
    return;
  }
  Watch(session);
  SetUpDocumentSession(session);
}

void ChromiumWebView::Watch(const std::string& session) {
  children_.insert(session);
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  subscriptions_.push_back(cdp_->Subscribe(session, [weak, session](const std::string& m, const json::object& p) {
    if (auto v = weak.lock()) v->OnChildEvent(session, m, p);
  }));
}

void ChromiumWebView::SetUpDocumentSession(const std::string& session) {
  // Calls on one session run in order, so the target starts only after all of these.
  cdp_->Send("Page.enable", {}, session);
  cdp_->Send("Network.enable", {}, session);
  for (const auto& script : scripts_)
    cdp_->Send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
  for (const auto& [method, p] : overrides_) cdp_->Send(method, p, session);
  cdp_->Send("Target.setAutoAttach", kAutoAttach, session);
  cdp_->Send("Runtime.runIfWaitingForDebugger", {}, session);
}

void ChromiumWebView::SetUpWorkerSession(const std::string& session) {
  for (const auto& [method, p] : overrides_) {
    if (IsWorkerOverride(method)) cdp_->Send(WorkerMethod(method), p, session);
  }
  for (const auto& script : worker_scripts_) {
    json::object evaluate{{"expression", script}, {"silent", true}};
    cdp_->Send("Runtime.evaluate", std::move(evaluate), session);
  }
  cdp_->Send("Target.setAutoAttach", kAutoAttach, session);  // workers it starts in turn
  cdp_->Send("Runtime.runIfWaitingForDebugger", {}, session);
}

void ChromiumWebView::ForgetChild(const std::string& session) {
  children_.erase(session);
  workers_.erase(session);
}

void ChromiumWebView::SendOverride(const std::string& method, const json::object& params) {
  for (const auto& child : children_) {
    if (!workers_.count(child)) {
      cdp_->Send(method, params, child);
    } else if (IsWorkerOverride(method)) {
      cdp_->Send(WorkerMethod(method), params, child);
    }
  }
  if (IsWorkerOverride(method)) environment_->NoteWorkerOverride(method, params);
}

void ChromiumWebView::OnChildEvent(const std::string& session, const std::string& method,
                                   const json::object& params) {
  if (closed_ || !children_.count(session)) return;
  if (method.rfind("Network.", 0) == 0) {
    OnNetworkEvent(method, params);
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(session, params);
  } else if (method == "Target.attachedToTarget") {
    AttachChild(params);
  } else if (method == "Target.detachedFromTarget") {
    ForgetChild(JsonText(params, "sessionId"));
  }
}

void ChromiumWebView::OnDialog(const std::string& session, const json::object& params) {
  ScriptDialogOpeningArgs args;
  std::string type = JsonText(params, "type");
  args.kind = type == "confirm"        ? ScriptDialogKind::Confirm
              : type == "prompt"       ? ScriptDialogKind::Prompt
              : type == "beforeunload" ? ScriptDialogKind::BeforeUnload
                                       : ScriptDialogKind::Alert;
  args.uri = JsonText(params, "url");
  args.message = JsonText(params, "message");
  if (args.kind == ScriptDialogKind::Prompt) args.default_text = JsonText(params, "defaultPrompt");
  // The page stands still until this answer; an answer given after the view closed, or a
  // second one, has nobody to reach.
  std::weak_ptr<ChromiumWebView> weak = weak_from_this();
  auto answered = std::make_shared<bool>(false);
  ScriptDialogKind kind = args.kind;
  args.answer = [weak, session, answered, kind](bool accept, const std::string& text) {
    if (*answered) return;
    *answered = true;
    auto self = weak.lock();
    if (!self || !self->Usable()) return;
    json::object answer{{"accept", accept}};
    if (kind == ScriptDialogKind::Prompt && accept) answer["promptText"] = text;
    self->cdp_->Send("Page.handleJavaScriptDialog", std::move(answer), session);
  };
  if (dialog_.Empty()) {
    args.answer(AcceptedByDefault(kind), {});
    return;
  }
  dialog_.Raise(args);
}

Event<NavigationStartingArgs&>& ChromiumWebView::NavigationStarting() {
  if (!holding_documents_ && Usable()) {
    holding_documents_ = true;
    // Only document requests are held, before they are sent; every other request runs free.
    json::array patterns{json::object{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}};
    cdp_->Send("Fetch.enable", {{"patterns", std::move(patterns)}}, session_);
  }
  return navigation_starting_;
}

void ChromiumWebView::OnDocumentRequest(const json::object& params) {
  const std::string request_id = JsonText(params, "requestId");
  bool cancel = false;
  // Frames inside the page navigate as they like; only the top document is asked about.
  if (JsonText(params, "frameId") == target_id_) {
    NavigationStartingArgs args;
    if (const auto* request = params.if_contains("request"); request && request->is_object()) {
      args.uri = JsonText(request->as_object(), "url") + JsonText(request->as_object(), "urlFragment");
    }
    navigation_starting_.Raise(args);
    cancel = args.cancel;
  }
  if (!Usable()) return;
  if (cancel) {
    cdp_->Send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session_);
  } else {
    cdp_->Send("Fetch.continueRequest", {{"requestId", request_id}}, session_);
  }
}

void ChromiumWebView::OnWindowOpen(const json::object& params) {
  NewWindowRequestedArgs args;
  args.uri = JsonText(params, "url");
  if (const auto* g = params.if_contains("userGesture"); g && g->is_bool())
    args.user_initiated = g->as_bool();
  if (const auto* features = params.if_contains("windowFeatures"); features && features->is_array())
    ReadWindowFeatures(features->as_array(), args);
  args.own_view_possible = !popup_window_.Empty();
  new_window_.Raise(args);
  PendingWindow fate;
  fate.close = args.handled;
  fate.own_window = !args.handled && args.own_view_possible;
  fate.opened.uri = args.uri;
  fate.opened.width = args.width;
  fate.opened.height = args.height;
  // The pop-up's target and this event come on different sessions, in either order; a
  // window the browser blocked has no target at all.
  if (!unclaimed_popups_.empty()) {
    std::string popup = std::move(unclaimed_popups_.front());
    unclaimed_popups_.pop_front();
    Decide(popup, std::move(fate));
  } else {
    pending_windows_.push_back(std::move(fate));
  }
}

void ChromiumWebView::OnPopupCreated(const std::string& target_id) {
  if (pending_windows_.empty()) {
    unclaimed_popups_.push_back(target_id);
    return;
  }
  // The browser makes a window right after it reports it: the newest report is this one, and
  // the older ones were windows it blocked.
  PendingWindow fate = std::move(pending_windows_.back());
  pending_windows_.clear();
  Decide(target_id, std::move(fate));
}

void ChromiumWebView::Decide(const std::string& target_id, PendingWindow fate) {
  if (fate.close) {
    if (cdp_->IsOpen()) cdp_->Send("Target.closeTarget", {{"targetId", target_id}});
  } else if (fate.own_window) {
    own_windows_[target_id] = std::move(fate.opened);  // until its held session arrives
  }
}

void ChromiumWebView::RaiseCompleted(bool success, std::string error) {
  NavigationCompletedArgs args;
  args.success = success;
  args.http_status = success ? last_status_ : 0;
  args.error_text = std::move(error);
  navigation_completed_.Raise(args);
}

void ChromiumWebView::RefreshHistory() {
  if (Usable()) RefreshHistoryTask(shared_from_this()).Detach();
}

Task<void> ChromiumWebView::RefreshHistoryTask(std::shared_ptr<ChromiumWebView> self) {
  auto history = co_await self->cdp_->Call("Page.getNavigationHistory", json::object(), self->session_);
  if (!history || self->closed_) co_return;
  auto index = history.Value()["currentIndex"].to_number<std::int64_t>();
  auto count = static_cast<std::int64_t>(history.Value()["entries"].as_array().size());
  self->can_go_back_ = index > 0;
  self->can_go_forward_ = index + 1 < count;
  // The browser does not always report a title the page set while it loaded; the history has it.
  if (index >= 0 && index < count) {
    const auto& entry = history.Value()["entries"].as_array()[static_cast<std::size_t>(index)];
    if (entry.is_object()) {
      if (auto title = JsonText(entry.as_object(), "title"); !title.empty()) self->title_ = std::move(title);
    }
  }
}

Task<void> ChromiumWebView::NavigateTask(std::shared_ptr<ChromiumWebView> self, std::string url) {
  json::object navigate{{"url", url}};
  auto answer = co_await self->cdp_->Call("Page.navigate", std::move(navigate), self->session_,
                                          self->environment_->Config().navigation_timeout);
  if (self->closed_) co_return;
  if (!answer) {
    self->RaiseCompleted(false, answer.ErrorText());
    co_return;
  }
  auto error = JsonText(answer.Value(), "errorText");
  // The error page may have loaded before this answer came; one failure is reported.
  if (!error.empty() && !self->error_page_seen_) {
    self->suppress_error_load_ = error != "net::ERR_ABORTED";
    self->RaiseCompleted(false, error);
  }
}

Status ChromiumWebView::Navigate(const std::string& uri) {
  if (!Usable()) return Fail("the view is closed");
  auto checked = CheckNavigationAddress(uri);
  if (!checked) return Fail(checked.ErrorText());
  error_page_seen_ = false;
  NavigateTask(shared_from_this(), checked.Value()).Detach();
  return {};
}

Status ChromiumWebView::NavigateToString(const std::string& html) {
  if (!Usable()) return Fail("the view is closed");
  error_page_seen_ = false;
  NavigateTask(shared_from_this(), DataUrlForHtml(html)).Detach();
  return {};
}

std::string ChromiumWebView::Source() const { return closed_ ? std::string() : source_; }
std::string ChromiumWebView::DocumentTitle() const { return closed_ ? std::string() : title_; }

void ChromiumWebView::Reload() {
  if (Usable()) cdp_->Send("Page.reload", {}, session_);
}

void ChromiumWebView::Stop() {
  if (Usable()) cdp_->Send("Page.stopLoading", {}, session_);
}

Task<void> ChromiumWebView::HistoryTask(std::shared_ptr<ChromiumWebView> self, int step) {
  auto history = co_await self->cdp_->Call("Page.getNavigationHistory", json::object(), self->session_);
  if (!history || self->closed_) co_return;
  auto index = history.Value()["currentIndex"].to_number<std::int64_t>() + step;
  const auto& entries = history.Value()["entries"].as_array();
  if (index < 0 || index >= static_cast<std::int64_t>(entries.size())) co_return;
  self->cdp_->Send("Page.navigateToHistoryEntry",
                   {{"entryId", entries[static_cast<std::size_t>(index)].at("id")}}, self->session_);
}

void ChromiumWebView::GoBack() {
  if (Usable()) HistoryTask(shared_from_this(), -1).Detach();
}

void ChromiumWebView::GoForward() {
  if (Usable()) HistoryTask(shared_from_this(), 1).Detach();
}

bool ChromiumWebView::CanGoBack() const { return !closed_ && can_go_back_; }
bool ChromiumWebView::CanGoForward() const { return !closed_ && can_go_forward_; }

Task<Result<std::string>> ChromiumWebView::ExecuteScript(std::string script) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  json::object evaluate{{"expression", script}, {"returnByValue", true}, {"awaitPromise", false}};
  auto answer = co_await cdp_->Call("Runtime.evaluate", std::move(evaluate), session_,
                                    environment_->Config().script_timeout);
  if (closed_ || !cdp_->IsOpen()) co_return Fail("the view is closed");
  if (!answer && CdpConnection::IsNoAnswer(answer.ErrorText())) {
    // A script still running past its limit is ended, so the page can take the next one
    // (should it end by itself just then, the page's next script is ended instead).
    if (CdpConnection::IsTimeOut(answer.ErrorText())) cdp_->Send("Runtime.terminateExecution", {}, session_);
    co_return Fail(answer.ErrorText());
  }
  // A value that cannot be returned by value, or a context lost to a navigation, is the
  // same to the caller as a script that threw.
  if (!answer) co_return std::string("null");
  co_return MapEvaluateResult(answer.Value());
}

Task<Result<DocumentScriptId>> ChromiumWebView::AddScriptToExecuteOnDocumentCreated(std::string script) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  scripts_.push_back(script);
  for (const auto& child : children_) {
    if (!workers_.count(child)) cdp_->Send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, child);
  }
  json::object add{{"source", script}};
  auto answer = co_await cdp_->Call("Page.addScriptToEvaluateOnNewDocument", std::move(add), session_);
  if (!answer) co_return Fail(answer.ErrorText());
  co_return DocumentScriptId{JsonText(answer.Value(), "identifier")};
}

Task<Result<DocumentScriptId>> ChromiumWebView::AddScriptToExecuteOnDocumentAndWorkerCreated(std::string script) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  worker_scripts_.push_back(script);
  environment_->AddWorkerScript(script);
  co_return co_await AddScriptToExecuteOnDocumentCreated(std::move(script));
}

void ChromiumWebView::Remember(const std::string& method, const json::object& params) {
  // One user agent at a time, whichever domain set it.
  auto same = [&](const std::string& m) {
    return m == method || (IsUserAgentOverride(m) && IsUserAgentOverride(method));
  };
  for (auto& [m, p] : overrides_) {
    if (same(m)) {
      m = method;
      p = params;
      return;
    }
  }
  overrides_.emplace_back(method, params);
}

Task<Result<std::string>> ChromiumWebView::CallDevToolsProtocolMethod(std::string method,
                                                                      std::string params_json) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  boost::system::error_code ec;
  auto params = json::parse(params_json.empty() ? std::string("{}") : params_json, ec);
  if (ec || !params.is_object()) co_return Fail("the parameters are not a JSON object");
  if (IsPerTargetOverride(method)) {
    Remember(method, params.as_object());
    SendOverride(method, params.as_object());
  } else if (auto cleared = ClearedOverride(method); !cleared.empty()) {
    std::erase_if(overrides_, [&](const auto& o) { return o.first == cleared; });
    for (const auto& child : children_) {
      if (!workers_.count(child)) cdp_->Send(method, params.as_object(), child);
    }
  }
  auto answer = co_await cdp_->Call(method, std::move(params.as_object()), session_);
  if (!answer) co_return Fail(answer.ErrorText());
  co_return SerializeLikeJavaScript(answer.Value());
}

Status ChromiumWebView::PostWebMessageAsString(const std::string& message) {
  if (!Usable()) return Fail("the view is closed");
  std::string name = json::serialize(json::value(dispatch_));
  std::string expression =
      "(((globalThis.chrome || {}).webview || {})[" + name + "] || (() => {}))(" + json::serialize(json::value(message)) + ")";
  cdp_->Send("Runtime.evaluate", {{"expression", expression}}, session_);
  return {};
}

void ChromiumWebView::SetUserAgent(const std::string& user_agent) {
  user_agent_ = user_agent;
  if (!Usable()) return;
  // The browser's own is its desktop one, never the "Headless" one it would name itself.
  json::object params{{"userAgent", user_agent}};
  if (user_agent.empty() && !environment_->DefaultUserAgentOverride().empty())
    params = environment_->DefaultUserAgentOverride();
  Remember("Emulation.setUserAgentOverride", params);
  SendOverride("Emulation.setUserAgentOverride", params);
  cdp_->Send("Emulation.setUserAgentOverride", params, session_);
}

void ChromiumWebView::Close() {
  if (closed_) return;
  bool open = cdp_->IsOpen();
  MarkClosed();
  if (open) cdp_->Send("Target.closeTarget", {{"targetId", target_id_}});
}

}  // namespace ZorvWeb::platform::chromium

#include "platform/sim/sim_web_view.h"

#include <boost/json.hpp>

#include "platform/navigation_address.h"
#include "platform/sim/sim_browser_environment.h"

namespace ZorvWeb::platform::sim {

namespace json = boost::json;

// The dispatcher is held by reference and must outlive the view. The environment is held weakly,
// so a view does not keep it alive.
SimWebView::SimWebView(Dispatcher& dispatcher, ViewPlacement placement,
                       std::weak_ptr<SimBrowserEnvironment> environment)
    : dispatcher_(dispatcher), placement_(placement), environment_(std::move(environment)) {}

void SimWebView::Record(std::string op, std::vector<std::string> args) {
  calls_.push_back(SimCall{std::move(op), std::move(args)});
}

// Failures queue per operation name, oldest first. After FailNext("Navigate", "a") and
// FailNext("Navigate", "b"), the next two takes return "a" and "b" and the third returns nullopt.
// The emptied list stays in the map, hence the empty() test beside the lookup.
std::optional<std::string> SimWebView::TakeFailure(const std::string& op) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.empty()) return std::nullopt;
  std::string message = std::move(it->second.front());
  it->second.erase(it->second.begin());
  return message;
}

void SimWebView::FailNext(const std::string& op, std::string message) {
  failures_[op].push_back(std::move(message));
}

std::vector<std::string> SimWebView::CallNames() const {
  std::vector<std::string> names;
  for (const auto& c : calls_) names.push_back(c.op);
  return names;
}

std::vector<SimCall> SimWebView::CallsOf(const std::string& op) const {
  std::vector<SimCall> out;
  for (const auto& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::size_t SimWebView::CountOf(const std::string& op) const { return CallsOf(op).size(); }

// The outcome function runs now, inside the navigating call; only the event waits for a later
// turn. With auto completion off nothing is posted.
void SimWebView::ScheduleCompletion(const std::string& uri) {
  if (!auto_complete_) return;
  NavigationCompletedArgs args;
  if (outcome_) {
    args = outcome_(uri);
  } else {
    args.success = true;
    args.http_status = 200;
  }
  std::weak_ptr<SimWebView> weak = weak_from_this();
  // A weak reference lets the view be destroyed while the completion is queued, and closed_ is
  // tested again because the view may close in between. In both cases the event is dropped.
  dispatcher_.Post([weak, args] {
    if (auto self = weak.lock(); self && !self->closed_) self->navigation_completed_.Raise(args);
  });
}

// A push makes a new history entry; without it the caller has already moved history_index_ to the
// entry being shown. Both ways update source_ at once, before completion is raised.
void SimWebView::GoTo(const std::string& uri, bool push) {
  if (push) {
    // A new navigation discards the forward entries: with [a, b, c] at index 0, going to d leaves
    // [a, d] at index 1. On an empty history the index is -1, so 0 < 0 is false and nothing is
    // cut.
    if (history_index_ + 1 < static_cast<int>(history_.size())) history_.resize(history_index_ + 1);
    history_.push_back(uri);
    history_index_ = static_cast<int>(history_.size()) - 1;
  }
  source_ = uri;
  ScheduleCompletion(uri);
}

Status SimWebView::Navigate(const std::string& uri) {
  Record("Navigate", {uri});
  if (closed_) return Fail("the view is closed");
  if (auto f = TakeFailure("Navigate")) return Fail(*f);
  auto checked = CheckNavigationAddress(uri);
  if (!checked) return Fail(checked.ErrorText());
  if (Starting(checked.Value())) {
    GoTo(checked.Value(), true);
  } else {
    std::weak_ptr<SimWebView> weak = weak_from_this();
    dispatcher_.Post([weak] {
      auto self = weak.lock();
      if (!self || self->closed_) return;
      NavigationCompletedArgs args;
      args.error_text = "net::ERR_ABORTED";
      self->navigation_completed_.Raise(args);
    });
  }
  return {};
}

bool SimWebView::Starting(const std::string& uri) {
  NavigationStartingArgs args;
  args.uri = uri;
  navigation_starting_.Raise(args);
  if (args.cancel) Record("NavigationCancelled", {uri});
  return !args.cancel;
}

bool SimWebView::PageNavigates(const std::string& uri) {
  if (closed_) return false;
  auto checked = CheckNavigationAddress(uri);
  if (!checked || !Starting(checked.Value())) return false;
  GoTo(checked.Value(), true);
  return true;
}

Status SimWebView::NavigateToString(const std::string& html) {
  Record("NavigateToString", {html});
  if (closed_) return Fail("the view is closed");
  if (auto f = TakeFailure("NavigateToString")) return Fail(*f);
  // The markup is kept only in the call log; the history entry is about:blank.
  GoTo("about:blank", true);
  return {};
}

std::string SimWebView::Source() const { return closed_ ? std::string() : source_; }
std::string SimWebView::DocumentTitle() const { return closed_ ? std::string() : title_; }

// Completes the current source again without touching history. Before the first navigation the
// index is -1 and only the call is logged.
void SimWebView::Reload() {
  Record("Reload");
  if (closed_ || history_index_ < 0) return;
  ScheduleCompletion(source_);
}

// Only logged: a completion that is already queued still arrives.
void SimWebView::Stop() { Record("Stop"); }

void SimWebView::GoBack() {
  Record("GoBack");
  if (closed_ || !CanGoBack()) return;
  --history_index_;
  // No push here, so the later entries stay in place for GoForward.
  GoTo(history_[history_index_], false);
}

void SimWebView::GoForward() {
  Record("GoForward");
  if (closed_ || !CanGoForward()) return;
  ++history_index_;
  GoTo(history_[history_index_], false);
}

bool SimWebView::CanGoBack() const { return !closed_ && history_index_ > 0; }
bool SimWebView::CanGoForward() const {
  return !closed_ && history_index_ + 1 < static_cast<int>(history_.size());
}

// Answers are tried in a fixed order: closed view, queued failure, handler, exact match in the
// table, then "null". The table entry is not consumed, so the same script gets the same answer
// again.
Task<Result<std::string>> SimWebView::ExecuteScript(std::string script) {
  // The coroutine frame owns a reference to the view, so members stay valid after each wait even
  // if every other owner has let go.
  auto self = shared_from_this();
  Record("ExecuteScript", {script});
  // Taken before the first wait, so failures are matched to scripts in the order they were called,
  // not the order in which held scripts resume.
  auto failure = TakeFailure("ExecuteScript");
  if (hold_scripts_) {
    Promise<bool> released(dispatcher_);
    // The stored copy shares its state with the local promise, so setting it in ReleaseScripts
    // wakes this coroutine.
    held_scripts_.push_back(released);
    co_await released.GetFuture();
  }
  co_await Yield(dispatcher_);
  // Tested after the waits because Close may have run meanwhile; scripts held at that moment end
  // here.
  if (closed_) co_return Fail("the view is closed");
  if (failure) co_return Fail(*failure);
  if (script_handler_) co_return script_handler_(script);
  if (auto it = script_results_.find(script); it != script_results_.end()) co_return it->second;
  co_return std::string("null");
}

Task<Result<DocumentScriptId>> SimWebView::AddScriptToExecuteOnDocumentCreated(std::string script) {
  auto self = shared_from_this();
  Record("AddScriptToExecuteOnDocumentCreated", {script});
  auto failure = TakeFailure("AddScriptToExecuteOnDocumentCreated");
  co_await Yield(dispatcher_);
  if (closed_) co_return Fail("the view is closed");
  if (failure) co_return Fail(*failure);
  document_scripts_.push_back(std::move(script));
  // The id is the list size after the append, so the first script gets "1". Worker scripts go into
  // the same list, which keeps ids distinct across both add methods.
  co_return DocumentScriptId{std::to_string(document_scripts_.size())};
}

Task<Result<DocumentScriptId>> SimWebView::AddScriptToExecuteOnDocumentAndWorkerCreated(std::string script) {
  auto self = shared_from_this();
  Record("AddScriptToExecuteOnDocumentAndWorkerCreated", {script});
  auto failure = TakeFailure("AddScriptToExecuteOnDocumentAndWorkerCreated");
  co_await Yield(dispatcher_);
  if (closed_) co_return Fail("the view is closed");
  if (failure) co_return Fail(*failure);
  // Copied here because the next line moves the string away.
  worker_scripts_.push_back(script);
  document_scripts_.push_back(std::move(script));
  co_return DocumentScriptId{std::to_string(document_scripts_.size())};
}

Task<Result<std::string>> SimWebView::CallDevToolsProtocolMethod(std::string method,
                                                                 std::string params_json) {
  auto self = shared_from_this();
  Record("CallDevToolsProtocolMethod", {method, params_json});
  auto failure = TakeFailure("CallDevToolsProtocolMethod");
  co_await Yield(dispatcher_);
  if (closed_) co_return Fail("the view is closed");
  if (failure) co_return Fail(*failure);
  boost::system::error_code ec;
  auto parsed = json::parse(params_json, ec);
  // Parameters must parse to a JSON object before the handler or table is asked: "{}" passes,
  // "[1]" and malformed text fail.
  if (ec || !parsed.is_object()) co_return Fail("Invalid parameters");
  if (devtools_handler_) co_return devtools_handler_(method, params_json);
  if (auto it = devtools_results_.find(method); it != devtools_results_.end()) co_return it->second;
  co_return std::string("{}");
}

Status SimWebView::PostWebMessageAsString(const std::string& message) {
  Record("PostWebMessageAsString", {message});
  if (closed_) return Fail("the view is closed");
  if (auto f = TakeFailure("PostWebMessageAsString")) return Fail(*f);
  posted_messages_.push_back(message);
  return {};
}

void SimWebView::SetUserAgent(const std::string& user_agent) {
  Record("SetUserAgent", {user_agent});
  user_agent_ = user_agent;
}
std::string SimWebView::UserAgent() const { return user_agent_; }
void SimWebView::SetGeneralAutofillEnabled(bool on) {
  Record("SetGeneralAutofillEnabled", {on ? "true" : "false"});
  autofill_ = on;
}
bool SimWebView::GeneralAutofillEnabled() const { return autofill_; }
void SimWebView::SetPasswordAutosaveEnabled(bool on) {
  Record("SetPasswordAutosaveEnabled", {on ? "true" : "false"});
  password_autosave_ = on;
}
bool SimWebView::PasswordAutosaveEnabled() const { return password_autosave_; }

// Wakes the held scripts through the dispatcher, so none resumes inside this call. The hold switch
// is unchanged: while it is on, later scripts are held again.
void SimWebView::ReleaseScripts() {
  auto held = std::move(held_scripts_);
  held_scripts_.clear();
  for (auto& p : held) p.Set(true);
}

// Does not raise Closed(), unlike CloseFromBrowser. Releasing the held scripts lets their callers
// finish with an error instead of waiting forever.
void SimWebView::Close() {
  Record("Close");
  closed_ = true;
  frame_handler_ = nullptr;
  ReleaseScripts();
}

// A second start replaces the earlier handler and acknowledgement mode.
Status SimWebView::StartScreencast(const ScreencastOptions& options, FrameHandler on_frame) {
  Record("StartScreencast", {options.format, std::to_string(options.quality)});
  if (closed_) return Fail("the view is closed");
  frame_handler_ = std::move(on_frame);
  ack_by_receiver_ = options.ack_by_receiver;
  return {};
}

void SimWebView::StopScreencast() {
  Record("StopScreencast");
  frame_handler_ = nullptr;
}

void SimWebView::DispatchMouseEvent(const MouseInput& input) {
  Record("DispatchMouseEvent", {input.type, std::to_string(input.x), std::to_string(input.y), input.button});
}

void SimWebView::DispatchKeyEvent(const KeyInput& input) {
  Record("DispatchKeyEvent", {input.type, input.key, input.code, input.text});
}

void SimWebView::InsertText(const std::string& text) { Record("InsertText", {text}); }

void SimWebView::SetScriptResult(const std::string& script, Result<std::string> json) {
  script_results_.insert_or_assign(script, std::move(json));
}

void SimWebView::SetDevToolsResult(const std::string& method, Result<std::string> json) {
  devtools_results_.insert_or_assign(method, std::move(json));
}

void SimWebView::RaiseWebMessage(const std::string& text, const std::string& source) {
  if (closed_) return;
  WebMessageReceivedArgs args;
  args.source = source.empty() ? source_ : source;
  // Text is encoded as a JSON string, so hi becomes "hi" with the quotes, and both forms reach the
  // handler.
  args.json = json::serialize(json::value(json::string_view(text)));
  args.text = text;
  web_message_.Raise(args);
}

void SimWebView::RaiseWebMessageJson(const std::string& json_text, const std::string& source) {
  if (closed_) return;
  WebMessageReceivedArgs args;
  args.source = source.empty() ? source_ : source;
  args.json = json_text;
  boost::system::error_code ec;
  auto v = json::parse(json_text, ec);
  // Text is filled in only when the JSON is a string: "\"hi\"" gives hi, while {"a":1} leaves it
  // unset. Malformed JSON is still delivered as it stands.
  if (!ec && v.is_string()) args.text = std::string(v.as_string());
  web_message_.Raise(args);
}

void SimWebView::RaiseResponse(WebResourceResponseReceivedArgs args) {
  if (closed_) return;
  response_.Raise(args);
}

bool SimWebView::RaiseNewWindow(const std::string& uri, bool user_initiated) {
  NewWindowRequestedArgs args;
  args.uri = uri;
  args.user_initiated = user_initiated;
  return RaiseNewWindow(std::move(args));
}

bool SimWebView::RaiseNewWindow(NewWindowRequestedArgs args) {
  if (closed_) return false;
  new_window_.Raise(args);
  return args.handled;
}

void SimWebView::CompleteNavigation(NavigationCompletedArgs args) {
  if (closed_) return;
  navigation_completed_.Raise(args);
}

void SimWebView::EmitFrame(const ScreencastFrame& frame) {
  if (!frame_handler_) return;
  // A copy, because the handler may call StopScreencast or Close, which clears the member while
  // the function is still running.
  auto handler = frame_handler_;
  if (!ack_by_receiver_) {
    handler(frame);
    Record("AckScreencastFrame");
    return;
  }
  ScreencastFrame copy = frame;
  std::weak_ptr<SimWebView> weak = weak_from_this();
  // Shared by all copies of the callback, so a frame is acknowledged once however often it is
  // copied. After the view closes, acknowledging is a no-op.
  auto done = std::make_shared<bool>(false);
  copy.ack = [weak, done] {
    auto self = weak.lock();
    if (*done || !self || self->closed_) return;
    *done = true;
    self->Record("AckScreencastFrame");
  };
  handler(copy);
}

void SimWebView::SetComposition(const std::string& text, int selection_start, int selection_end) {
  Record("SetComposition", {text, std::to_string(selection_start), std::to_string(selection_end)});
}

void SimWebView::SetViewportSize(int width, int height) {
  Record("SetViewportSize", {std::to_string(width), std::to_string(height)});
}

Task<Result<ScreencastFrame>> SimWebView::CaptureFrame(int quality) {
  auto self = shared_from_this();
  Record("CaptureFrame", {std::to_string(quality)});
  if (closed_) co_return Fail("the view is closed");
  // Unlike ExecuteScript, closed and failed captures finish without waiting a turn.
  if (auto failure = TakeFailure("CaptureFrame")) co_return Fail(*failure);
  co_await Delay(dispatcher_, Dispatcher::Duration(0));
  if (closed_) co_return Fail("the view is closed");
  // Read after the wait, so a frame set between call and completion is the one returned.
  co_return captured_frame_;
}

// There is no wait inside, so the task is already finished when the call returns. A later install
// replaces the message handler.
Task<Status> SimWebView::InstallPageHelper(std::string function_source, HelperMessageHandler on_message) {
  auto self = shared_from_this();
  Record("InstallPageHelper", {function_source});
  if (closed_) co_return Fail("the view is closed");
  helper_handler_ = std::move(on_message);
  co_return Status{};
}

Task<Result<std::string>> SimWebView::EvaluateInPageHelper(std::string expression) {
  auto self = shared_from_this();
  Record("EvaluateInPageHelper", {expression});
  if (closed_) co_return Fail("the view is closed");
  // Shares the handler with ExecuteScript, but neither the result table nor HoldScripts applies
  // here.
  if (script_handler_) co_return script_handler_(expression);
  co_return std::string("null");
}

Task<Status> SimWebView::SaveResource(std::string url) {
  auto self = shared_from_this();
  Record("SaveResource", {url});
  if (closed_) co_return Fail("the view is closed");
  co_return Status{};
}

void SimWebView::SetDownloadFolder(const std::string& folder) { Record("SetDownloadFolder", {folder}); }

void SimWebView::RaiseFileChooser(FileChooserMode mode) {
  if (closed_) return;
  FileChooserOpeningArgs args;
  args.mode = mode;
  std::weak_ptr<SimWebView> weak = weak_from_this();
  auto answered = std::make_shared<bool>(false);
  args.answer = [weak, answered](std::vector<std::string> paths) {
    auto self = weak.lock();
    // Only the first answer on an open view is logged; later ones are ignored.
    if (*answered || !self || self->closed_) return;
    *answered = true;
    self->Record("AnswerFileChooser", std::move(paths));
  };
  file_chooser_.Raise(args);
}

void SimWebView::RaiseDownload(const DownloadArgs& args) {
  if (!closed_) download_.Raise(args);
}

void SimWebView::RaiseHelperMessage(const std::string& json) {
  if (closed_ || !helper_handler_) return;
  // A copy keeps the running function alive if it installs another helper and so replaces the
  // member.
  auto handler = helper_handler_;
  handler(json);
}

void SimWebView::RaiseScriptDialog(ScriptDialogKind kind, const std::string& message,
                                   const std::string& default_text) {
  if (closed_) return;
  ScriptDialogOpeningArgs args;
  args.kind = kind;
  args.uri = source_;
  args.message = message;
  args.default_text = default_text;
  std::weak_ptr<SimWebView> weak = weak_from_this();
  auto answered = std::make_shared<bool>(false);
  args.answer = [weak, answered](bool accept, const std::string& text) {
    auto self = weak.lock();
    if (*answered || !self || self->closed_) return;
    *answered = true;
    self->Record("AnswerScriptDialog", {accept ? "accept" : "cancel", text});
  };
  // With no subscriber nobody could answer, so the default for this kind goes through the same
  // callback and is logged like a handler's answer.
  if (dialog_.Empty()) {
    args.answer(AcceptedByDefault(kind), {});
    return;
  }
  dialog_.Raise(args);
}

void SimWebView::CloseFromBrowser() {
  if (closed_) return;
  // Set before the event is raised, so handlers see a closed view and a nested call returns early.
  closed_ = true;
  frame_handler_ = nullptr;
  ReleaseScripts();
  closed_event_.Raise();
}

}  // namespace ZorvWeb::platform::sim

// The drawing hook of a Chromium page: screencast and still frames, input, the viewport size,
// and the helper script that reports what headless does not draw (cursor, pop-ups, menus).

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/chromium/chromium_web_view.h"
#include "platform/json_fields.h"
#include "platform/log.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;

namespace {

// Goes through double because a JSON number may be stored as an integer or a floating value; 7 and
// 7.0 both give 7. Null or a non-number gives 0, which callers here treat as "no id".
int IntOf(const json::value* v) { return v && v->is_number() ? static_cast<int>(v->to_number<double>()) : 0; }

}  // namespace

bool ChromiumWebView::OnSurfaceEvent(const std::string& method, const json::object& params) {
  if (method == "Page.screencastFrame") {
    OnScreencastFrame(params);
    return true;
  }
  if (method == "Page.fileChooserOpened") {
    OnFileChooser(params);
    return true;
  }
  if (helper_world_.empty()) return false;
  if (method == "Runtime.bindingCalled") {
    if (JsonText(params, "name") != helper_binding_) return false;
    // Only the helper world of the top document speaks for the page's surface.
    if (helper_context_ != 0 && IntOf(params.if_contains("executionContextId")) == helper_context_ &&
        helper_handler_) {
      auto handler = helper_handler_;
      handler(JsonText(params, "payload"));
    }
    return true;
  }
  if (method == "Runtime.executionContextCreated") {
    const auto& context = params.at("context").as_object();
    const auto* aux = context.if_contains("auxData");
    if (JsonText(context, "name") == helper_world_ && aux && aux->is_object() &&
        JsonText(aux->as_object(), "frameId") == target_id_)
      helper_context_ = IntOf(context.if_contains("id"));
  } else if (method == "Runtime.executionContextDestroyed") {
    if (IntOf(params.if_contains("executionContextId")) == helper_context_) helper_context_ = 0;
  } else if (method == "Runtime.executionContextsCleared") {
    helper_context_ = 0;
  }
  return false;
}

void ChromiumWebView::OnScreencastFrame(const json::object& params) {
  auto session_id = params.at("sessionId");
  if (!frame_handler_) {
    // Unacknowledged frames stop the stream, so a frame nobody takes is acknowledged here.
    if (Usable()) cdp_->Send("Page.screencastFrameAck", {{"sessionId", session_id}}, session_);
    return;
  }
  ScreencastFrame frame;
  frame.image = DecodeBase64(JsonText(params, "data"));
  const auto& meta = params.at("metadata").as_object();
  auto num = [&](const char* key) {
    const auto* v = meta.if_contains(key);
    return v && v->is_number() ? v->to_number<double>() : 0.0;
  };
  frame.device_width = num("deviceWidth");
  frame.device_height = num("deviceHeight");
  frame.page_scale_factor = num("pageScaleFactor");
  frame.offset_top = num("offsetTop");
  frame.scroll_x = num("scrollOffsetX");
  frame.scroll_y = num("scrollOffsetY");
  frame.timestamp = num("timestamp");
  if (ack_by_receiver_) {
    std::weak_ptr<ChromiumWebView> weak = weak_from_this();
    auto done = std::make_shared<bool>(false);
    frame.ack = [weak, done, session_id] {
      if (*done) return;
      *done = true;
      if (auto self = weak.lock(); self && self->Usable())
        self->cdp_->Send("Page.screencastFrameAck", {{"sessionId", session_id}}, self->session_);
    };
  }
  auto handler = frame_handler_;
  handler(frame);
  if (!ack_by_receiver_ && Usable()) cdp_->Send("Page.screencastFrameAck", {{"sessionId", session_id}}, session_);
}

// The handler and the acknowledgement mode are stored before the command goes out, so the first
// frame finds them. Success means the command was sent; the browser's answer is not awaited.
Status ChromiumWebView::StartScreencast(const ScreencastOptions& options, FrameHandler on_frame) {
  if (!Usable()) return Fail("the view is closed");
  frame_handler_ = std::move(on_frame);
  ack_by_receiver_ = options.ack_by_receiver;
  // An interval of 0 or less becomes 1, which is every frame.
  json::object params{{"format", options.format}, {"everyNthFrame", std::max(1, options.every_nth_frame)}};
  if (options.format == "jpeg") params["quality"] = options.quality;
  // A limit of 0 or less is left out, and the browser then applies none.
  if (options.max_width > 0) params["maxWidth"] = options.max_width;
  if (options.max_height > 0) params["maxHeight"] = options.max_height;
  cdp_->Send("Page.startScreencast", std::move(params), session_);
  return {};
}

// frame_handler_ also marks a running screencast, so a second stop sends nothing. Frames still on
// their way afterwards find no handler and are acknowledged by OnScreencastFrame.
void ChromiumWebView::StopScreencast() {
  if (!frame_handler_) return;
  frame_handler_ = nullptr;
  if (Usable()) cdp_->Send("Page.stopScreencast", {}, session_);
}

void ChromiumWebView::DispatchMouseEvent(const MouseInput& input) {
  if (!Usable()) return;
  json::object p{{"type", input.type},
                 {"x", input.x},
                 {"y", input.y},
                 {"button", input.button},
                 {"buttons", input.buttons},
                 {"clickCount", input.click_count},
                 {"modifiers", input.modifiers}};
  // The protocol needs the deltas for wheel events; for other types they are left out.
  if (input.type == "mouseWheel") {
    p["deltaX"] = input.delta_x;
    p["deltaY"] = input.delta_y;
  }
  cdp_->Send("Input.dispatchMouseEvent", std::move(p), session_);
}

// Empty fields are left out of the message, so a key that types nothing, such as an arrow, carries
// no text.
void ChromiumWebView::DispatchKeyEvent(const KeyInput& input) {
  if (!Usable()) return;
  json::object p{{"type", input.type}, {"modifiers", input.modifiers}};
  if (!input.key.empty()) p["key"] = input.key;
  if (!input.code.empty()) p["code"] = input.code;
  if (!input.text.empty()) {
    p["text"] = input.text;
    // Both fields get the same text, so Shift+A sends "A" in each.
    p["unmodifiedText"] = input.text;
  }
  if (input.windows_virtual_key_code) {
    p["windowsVirtualKeyCode"] = input.windows_virtual_key_code;
    p["nativeVirtualKeyCode"] = input.windows_virtual_key_code;
  }
  cdp_->Send("Input.dispatchKeyEvent", std::move(p), session_);
}

void ChromiumWebView::InsertText(const std::string& text) {
  if (Usable()) cdp_->Send("Input.insertText", {{"text", text}}, session_);
}

void ChromiumWebView::SetComposition(const std::string& text, int selection_start, int selection_end) {
  if (!Usable()) return;
  cdp_->Send("Input.imeSetComposition",
             {{"text", text}, {"selectionStart", selection_start}, {"selectionEnd", selection_end}}, session_);
}

// Sizes that are not positive are ignored. While a ViewportTask is running only the wanted size
// changes, and that task picks it up; this keeps a single task per view.
void ChromiumWebView::SetViewportSize(int width, int height) {
  if (!Usable() || width <= 0 || height <= 0) return;
  viewport_wanted_ = {width, height};
  if (!viewport_busy_) ViewportTask(shared_from_this()).Detach();
}

Task<void> ChromiumWebView::ViewportTask(std::shared_ptr<ChromiumWebView> self) {
  self->viewport_busy_ = true;
  if (self->window_id_ == 0) {
    json::object which;
    which["targetId"] = self->target_id_;
    auto window = co_await self->cdp_->Call("Browser.getWindowForTarget", std::move(which));
    if (window) self->window_id_ = IntOf(window.Value().if_contains("windowId"));
    if (!window) LogWarning("webview", "no window for the page: " + window.ErrorText());
  }
  // A widget being dragged asks for many sizes; only the latest is applied.
  while (self->window_id_ != 0 && self->Usable() && self->viewport_applied_ != self->viewport_wanted_) {
    auto want = self->viewport_wanted_;
    json::object size;
    size["windowId"] = self->window_id_;
    size["width"] = want.first;
    size["height"] = want.second;
    auto set = co_await self->cdp_->Call("Browser.setContentsSize", std::move(size));
    if (!set) {
      LogWarning("webview", "the page keeps its size: " + set.ErrorText());
      break;
    }
    self->viewport_applied_ = want;
    LogDebug("webview", "viewport set " + std::to_string(want.first) + "x" + std::to_string(want.second));
  }
  self->viewport_busy_ = false;
}

Task<Result<ScreencastFrame>> ChromiumWebView::CaptureFrame(int quality) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  json::object params;
  params["format"] = "jpeg";
  params["quality"] = quality;
  params["optimizeForSpeed"] = true;
  auto shot = co_await cdp_->Call("Page.captureScreenshot", std::move(params), session_);
  if (closed_) co_return Fail("the view is closed");
  if (!shot) co_return Fail(shot.ErrorText());
  ScreencastFrame frame;
  frame.image = DecodeBase64(JsonText(shot.Value(), "data"));
  frame.device_width = viewport_applied_.first;
  frame.device_height = viewport_applied_.second;
  co_return frame;
}

Task<Status> ChromiumWebView::InstallPageHelper(std::string function_source, HelperMessageHandler on_message) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  helper_handler_ = std::move(on_message);
  bool first = helper_world_.empty();
  if (first) {
    helper_world_ = RandomName("__zwvw");
    helper_binding_ = RandomName("__zwvh");
    json::object binding;
    binding["name"] = helper_binding_;
    binding["executionContextName"] = helper_world_;
    auto bound = co_await cdp_->Call("Runtime.addBinding", std::move(binding), session_);
    if (!bound) co_return Fail("Runtime.addBinding: " + bound.ErrorText());
  }
  // The binding is taken into the helper's closure and removed from its world.
  std::string b = json::serialize(json::value(helper_binding_));
  helper_source_ = "(() => { const send = globalThis[" + b + "]; try { delete globalThis[" + b +
                   "]; } catch (e) {} if (typeof send !== 'function') return; (" + function_source +
                   ")((text) => send(String(text))); })();";
  json::object script;
  script["source"] = helper_source_;
  script["worldName"] = helper_world_;
  auto added = co_await cdp_->Call("Page.addScriptToEvaluateOnNewDocument", std::move(script), session_);
  if (!added) co_return Fail("Page.addScriptToEvaluateOnNewDocument: " + added.ErrorText());
  // The document shown now gets the world and the helper too.
  json::object create;
  create["frameId"] = target_id_;
  create["worldName"] = helper_world_;
  auto world = co_await cdp_->Call("Page.createIsolatedWorld", std::move(create), session_);
  if (!world) co_return Fail("Page.createIsolatedWorld: " + world.ErrorText());
  int context = IntOf(world.Value().if_contains("executionContextId"));
  if (context != 0) helper_context_ = context;
  json::object run;
  run["expression"] = helper_source_;
  run["contextId"] = context;
  auto ran = co_await cdp_->Call("Runtime.evaluate", std::move(run), session_);
  if (!ran) co_return Fail("Runtime.evaluate: " + ran.ErrorText());
  co_return Status{};
}

Task<Result<std::string>> ChromiumWebView::EvaluateInPageHelper(std::string expression) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  // The id is 0 between the end of one document's helper world and the creation of the next.
  if (helper_context_ == 0) co_return Fail("no page helper in this document");
  json::object evaluate;
  evaluate["expression"] = expression;
  evaluate["contextId"] = helper_context_;
  evaluate["returnByValue"] = true;
  // A promise is waited for and its settled value returned, within the configured script timeout.
  evaluate["awaitPromise"] = true;
  auto answer = co_await cdp_->Call("Runtime.evaluate", std::move(evaluate), session_,
                                    environment_->Config().script_timeout);
  if (closed_) co_return Fail("the view is closed");
  // Getting no answer is a failure, while an error the browser did answer with becomes "null"
  // below.
  if (!answer && CdpConnection::IsNoAnswer(answer.ErrorText())) co_return Fail(answer.ErrorText());
  if (!answer) co_return std::string("null");
  co_return MapEvaluateResult(answer.Value());
}

void ChromiumWebView::OnFileChooser(const json::object& params) {
  int node = IntOf(params.if_contains("backendNodeId"));
  if (file_chooser_.Empty() || node == 0) return;  // the input stays as it was
  FileChooserTask(shared_from_this(), node, JsonText(params, "mode") == "selectMultiple").Detach();
}

Task<void> ChromiumWebView::FileChooserTask(std::shared_ptr<ChromiumWebView> self, int backend_node, bool multiple) {
  // A folder input reports a single choice; only the element itself tells.
  bool folder = false;
  json::object resolve;
  resolve["backendNodeId"] = backend_node;
  auto resolved = co_await self->cdp_->Call("DOM.resolveNode", std::move(resolve), self->session_);
  if (resolved) {
    const auto* object = resolved.Value().if_contains("object");
    if (object && object->is_object()) {
      std::string id = JsonText(object->as_object(), "objectId");
      json::object call;
      call["objectId"] = id;
      call["functionDeclaration"] = "function() { return !!this.webkitdirectory; }";
      call["returnByValue"] = true;
      auto answer = co_await self->cdp_->Call("Runtime.callFunctionOn", std::move(call), self->session_);
      folder = answer && MapEvaluateResult(answer.Value()) == "true";
      json::object release;
      release["objectId"] = id;
      if (self->Usable()) self->cdp_->Send("Runtime.releaseObject", std::move(release), self->session_);
    }
  }
  if (!self->Usable()) co_return;
  FileChooserOpeningArgs args;
  args.mode = folder ? FileChooserMode::Folder : multiple ? FileChooserMode::OpenMultiple : FileChooserMode::Open;
  std::weak_ptr<ChromiumWebView> weak = self;
  auto answered = std::make_shared<bool>(false);
  std::string session = self->session_;
  args.answer = [weak, answered, backend_node, session](std::vector<std::string> paths) {
    if (*answered) return;
    *answered = true;
    auto view = weak.lock();
    if (!view || !view->Usable() || paths.empty()) return;
    json::array files;
    for (auto& p : paths) files.emplace_back(p);
    json::object set;
    set["files"] = std::move(files);
    set["backendNodeId"] = backend_node;
    view->cdp_->Send("DOM.setFileInputFiles", std::move(set), session);
  };
  self->file_chooser_.Raise(args);
}

void ChromiumWebView::SetDownloadFolder(const std::string& folder) {
  // The folder is kept in the environment because OnDownloadEvent reads it when a download
  // completes. With "allowAndName" the browser saves each file under its guid, and the rename
  // there relies on that. An empty folder restores the default behaviour.
  if (!Usable()) return;
  // The browser keeps one download behaviour for all its pages.
  environment_->download_folder_ = folder;
  json::object behavior =
      environment_->InContext(folder.empty() ? json::object{{"behavior", "default"}}
                                             : json::object{{"behavior", "allowAndName"},
                                                            {"downloadPath", folder},
                                                            {"eventsEnabled", true}});
  cdp_->Send("Browser.setDownloadBehavior", std::move(behavior));
}

namespace {

// The page's suggested name as a plain file name: never a path, never hidden, never empty.
std::string SafeFileName(std::string name) {
  // Both separators count on every platform: "docs\.env" becomes ".env" here and "env" after the
  // loop below, while "docs/" leaves nothing and ends as "download".
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
  // replaced as if they were control characters.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  return name.empty() ? std::string("download") : name;
}

// `name` in `folder`, or "stem (2).ext" and so on when that is taken.
std::filesystem::path UniquePath(const std::filesystem::path& folder, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path first = folder / name;
  std::error_code ec;
  // With the error_code overload, a check that fails counts as "not there" instead of throwing.
  if (!fs::exists(first, ec)) return first;
  fs::path p(name);
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (2).gz".
  std::string stem = p.stem().string(), ext = p.extension().string();
  for (int i = 2; i < 10000; ++i) {
    fs::path candidate = folder / (stem + " (" + std::to_string(i) + ")" + ext);
    if (!fs::exists(candidate, ec)) return candidate;
  }
  // Reached when the numbers 2 to 9999 are all taken; this name is not checked.
  return folder / (stem + " (" + std::to_string(std::random_device{}()) + ")" + ext);
}

}  // namespace

void ChromiumWebView::OnDownloadEvent(const std::string& method, const json::object& params) {
  if (closed_) return;
  std::string guid = JsonText(params, "guid");
  if (method == "Browser.downloadWillBegin") {
    DownloadArgs& d = downloads_[guid];
    d.id = guid;
    d.uri = JsonText(params, "url");
    d.file_name = SafeFileName(JsonText(params, "suggestedFilename"));
    download_.Raise(d);
    return;
  }
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  DownloadArgs& d = it->second;
  auto num = [&](const char* key) {
    const auto* v = params.if_contains(key);
    return v && v->is_number() ? v->to_number<double>() : 0.0;
  };
  d.received_bytes = num("receivedBytes");
  d.total_bytes = num("totalBytes");
  std::string state = JsonText(params, "state");
  if (state == "completed") {
    d.state = DownloadState::Completed;
    const std::string& folder = environment_->download_folder_;
    if (!folder.empty()) {
      // The browser names the file by its id; the user gets the page's name for it.
      namespace fs = std::filesystem;
      fs::path from = fs::path(folder) / guid;
      fs::path to = UniquePath(folder, d.file_name);
      std::error_code ec;
      fs::rename(from, to, ec);
      d.path = ec ? from.string() : to.string();
    }
  } else if (state == "canceled") {
    d.state = DownloadState::Canceled;
  }
  DownloadArgs report = d;
  if (report.state != DownloadState::InProgress) downloads_.erase(it);
  download_.Raise(report);
}

Task<Status> ChromiumWebView::SaveResource(std::string url) {
  auto self = shared_from_this();
  if (!Usable()) co_return Fail("the view is closed");
  // What the page already loaded, with its cookies: an image from another site included,
  // which a link with `download` would open instead of saving.
  json::object ask{{"frameId", target_id_}, {"url", url}};
  auto content = co_await cdp_->Call("Page.getResourceContent", std::move(ask), session_);
  if (closed_) co_return Fail("the view is closed");
  if (!content) co_return Fail(content.ErrorText());
  const std::string folder = environment_->download_folder_;
  if (folder.empty()) co_return Fail("no download folder");
  std::string body = JsonText(content.Value(), "content");
  const auto* encoded = content.Value().if_contains("base64Encoded");
  if (encoded && encoded->is_bool() && encoded->as_bool()) {
    auto bytes = DecodeBase64(body);
    body.assign(bytes.begin(), bytes.end());
  }
  std::string name = url.substr(0, url.find_first_of("?#"));
  name = SafeFileName(name.substr(name.find_last_of('/') + 1));
  namespace fs = std::filesystem;
  DownloadArgs d;
  d.id = "saved-" + std::to_string(++saved_resources_);
  d.uri = url;
  d.file_name = name;
  d.received_bytes = d.total_bytes = static_cast<double>(body.size());
  fs::path to = UniquePath(folder, name);
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  if (!out) {
    fs::remove(to, ec);
    d.state = DownloadState::Canceled;
    download_.Raise(d);
    co_return Fail("could not write " + to.string());
  }
  d.state = DownloadState::Completed;
  d.path = to.string();
  download_.Raise(d);
  co_return Status{};
}

}  // namespace ZorvWeb::platform::chromium

// The browser start: the start plan carried out on a browser environment and its page, the
// forwarder replacement and the address box.

#include <filesystem>
#include <utility>
#include <system_error>
#include <vector>

#include "browser/browser_preferences.h"
#include "browser/edge_control.h"
#include "browser/start_plan.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "tool/page_scripts.h"

namespace ZorvWeb {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "control";

// The folders inside the profile's extension folder, in the order the file system lists
// them, without the generated extension.
std::vector<std::string> ProfileExtensionFolders(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path generated = fs::path(dir) / "mys";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    if (it->path() == generated) continue;
    out.push_back(it->path().string());
  }
  return out;
}

// The locale names the browser's own text and Accept-Language come from: "de" gives
// LANGUAGE=de and LANG=de.UTF-8; "zh-CN" gives zh_CN.
std::vector<std::pair<std::string, std::string>> LanguageEnvironment(const std::string& language) {
  if (language.empty()) return {};
  std::string posix = language;
  for (char& c : posix) {
    if (c == '-') c = '_';
  }
  return {{"LANGUAGE", posix}, {"LANG", posix + ".UTF-8"}, {"LC_ALL", ""}};
}

}  // namespace

void EdgeControl::InitWebView() {
  if (open_) return;
  open_ = true;
  last_start_error_.clear();
  RunStart(generation_).Detach();
}

void EdgeControl::FailStart(std::uint64_t generation, const std::string& cause) {
  if (generation != generation_) return;  // a close came first; nothing of this start is left
  platform::LogWarning(kLog, "Error creating CoreWebView2Environment: " + cause);
  last_start_error_ = cause;
  CloseBrowser();
  tool().ShowMessageBox("浏览器启动失败: " + cause, "提示", platform::kMbIconWarning);
}

platform::Task<void> EdgeControl::RunStart(std::uint64_t generation) {
  auto self = shared_from_this();
  // A start overtaken by a close may still be launching its browser; this one waits for it,
  // or both would ask for the same folder.
  auto previous = std::exchange(running_start_, std::make_shared<PendingClose>(dispatcher()));
  struct Finished {
    std::shared_ptr<PendingClose> start;
    ~Finished() { start->done.Set(true); }
  } finished{running_start_};
  const auto profile = Profile();
  if (!profile) {
    FailStart(generation, "no profile at position " + browser::Decimal(index_));
    co_return;
  }
  if (!services_.launcher) {
    FailStart(generation, "no browser launcher");
    co_return;
  }
  std::string folder;
  try {
    folder = tool().GetProfileDir(profile->Path());
  } catch (const std::exception& e) {
    FailStart(generation, e.what());
    co_return;
  }

  browser::StartScripts scripts;
  scripts.extra = tool().Scripts[kExtraScript];
  scripts.fingerprint = tool().Scripts[kFingerprintScript];
  scripts.page_monitor = tool().Scripts[kPageMonitorScript];
  scripts.ws_hook = tool().Scripts[kWsHookScript];
  scripts.page_helper = tool().Scripts[kPageHelperScript];
  scripts.xhr_hook = std::string(page_scripts::xhr_hook);
  if (profile->IsAi() || profile->IsAifh()) {
    if (auto set = tool().FindJctext(profile->JSName())) scripts.script_set = set->JSall();
  }
  browser::StartFacts facts;
  facts.index = index_;
  facts.market_domain = tool().settings.Get(kSettingMarketDomain);
  facts.backoffice_domain = tool().settings.Get(kSettingBackofficeDomain);
  facts.has_display = services_.has_display;
  if (profile->Issjzw() && profile->Ua().empty()) facts.default_user_agent = services_.launcher->DefaultUserAgent();
  const browser::StartPlan plan = browser::MakeStartPlan(*profile, scripts, facts);
  if (plan.store_seed) profile->Zsjzw(plan.seed);

  // A restart: the folder is free only once the old browser has exited.
  if (previous && !previous->done.IsSet()) co_await previous->done.GetFuture();
  if (generation != generation_) co_return;
  co_await AwaitPendingClose();
  if (generation != generation_) co_return;

  if (plan.forwarder) {
    const auto parsed = Tool::ParseProxyText(plan.forwarder->proxy_text);
    const bool refused = !parsed || !Tool::ProxyTextProblem(*parsed, plan.forwarder->scheme).empty();
    platform::LogDebug(kLog, plan.forwarder_debug_line);
    forwarder_running_ = true;
    forwarder_ = tool().StartProxyHelper(plan.forwarder->proxy_text, plan.forwarder->scheme,
                                         plan.forwarder->local_port);
    if (forwarder_.pid == 0) {
      forwarder_running_ = false;
      if (refused) {
        // The forwarder has said why already; one message is enough.
        last_start_error_ = "proxy refused";
        CloseBrowser();
      } else {
        FailStart(generation, "代理转发程序无法启动");
      }
      co_return;
    }
    WatchForwarder(generation, forwarder_.pid,
                   static_cast<int>(Tool::kForwarderStartWatch / Tool::kForwarderStartPoll));
  }

  browser::BrowserPreferences prefs;
  prefs.accept_languages = plan.language;
  if (auto written = browser::WriteBrowserPreferences(folder, prefs); !written) {
    FailStart(generation, written.ErrorText());
    co_return;
  }

  platform::EnvironmentOptions options;
  options.user_data_folder = folder;
  options.additional_browser_arguments = plan.arguments;
  options.browser_extensions_enabled = true;
  options.in_private = plan.in_private;
  options.environment = LanguageEnvironment(plan.language);
  options.local_network_access_origins = plan.local_network_origins;
  // Shared and service workers take the launch's user agent, not a page override.
  if (plan.user_agent) options.user_agent = *plan.user_agent;
  auto created = co_await services_.launcher->CreateEnvironment(std::move(options));
  if (generation != generation_) {
    // Closed while it was starting: that browser must not outlive the start.
    if (created) {
      auto late = std::move(created).Value();
      co_await late->Close();
    }
    co_return;
  }
  if (!created) {
    FailStart(generation, created.ErrorText());
    co_return;
  }
  environment_ = std::move(created).Value();
  auto env = environment_;

  auto made = co_await env->CreateView(platform::ViewPlacement::TabSlot);
  if (generation != generation_) {
    if (made) made.Value()->Close();
    co_return;
  }
  if (!made) {
    FailStart(generation, made.ErrorText());
    co_return;
  }
  auto view = std::move(made).Value();
  SetBrowser(view);

  view->SetGeneralAutofillEnabled(true);
  view->SetPasswordAutosaveEnabled(true);
  if (plan.user_agent) view->SetUserAgent(*plan.user_agent);

  // Sent together and answered in order: the browser runs a page's calls in the order they
  // come, so each still applies before the next, without a round trip apiece.
  {
    std::vector<platform::Task<platform::Result<std::string>>> calls;
    for (const auto& call : plan.devtools_calls) {
      calls.push_back(view->CallDevToolsProtocolMethod(call.method, call.params_json));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
      auto answered = co_await std::move(calls[i]);
      if (generation != generation_) co_return;
      if (!answered) {
        FailStart(generation, plan.devtools_calls[i].method + ": " + answered.ErrorText());
        co_return;
      }
    }
  }

  if (plan.load_profile_extensions) {
    std::vector<std::string> folders;
    try {
      folders = ProfileExtensionFolders(tool().GetExtensionDir(index_));
    } catch (const std::exception& e) {
      FailStart(generation, e.what());
      co_return;
    }
    for (const auto& dir : folders) {
      // A profile's own extension that does not load is no reason to keep the page closed.
      auto added = co_await env->AddBrowserExtension(dir);
      if (generation != generation_) co_return;
      if (!added) platform::LogWarning(kLog, "extension " + dir + ": " + added.ErrorText());
    }
  }
  if (plan.ua_extension) {
    std::string dir;
    try {
      dir = tool().WriteUaExtension(index_, plan.ua_extension->language, plan.ua_extension->kind);
    } catch (const std::exception& e) {
      platform::LogWarning(kLog, std::string("language extension: ") + e.what());
    }
    if (!dir.empty()) {
      auto added = co_await env->AddBrowserExtension(dir);
      if (generation != generation_) co_return;
      if (!added) platform::LogWarning(kLog, "language extension: " + added.ErrorText());
    }
  }

  {
    std::vector<platform::Task<platform::Result<platform::DocumentScriptId>>> added;
    for (std::size_t i = 0; i < plan.document_scripts.size(); ++i) {
      const auto& script = plan.document_scripts[i];
      added.push_back(plan.worker_script == i ? view->AddScriptToExecuteOnDocumentAndWorkerCreated(script)
                                              : view->AddScriptToExecuteOnDocumentCreated(script));
    }
    for (auto& task : added) {
      auto done = co_await std::move(task);
      if (generation != generation_) co_return;
      if (!done) {
        FailStart(generation, "document script: " + done.ErrorText());
        co_return;
      }
    }
  }

  std::weak_ptr<EdgeControl> weak = self;
  std::weak_ptr<platform::WebView> weak_view = view;
  view->WebMessageReceived().Add([weak, profile](const platform::WebMessageReceivedArgs& args) {
    if (auto c = weak.lock()) c->OnWebMessageReceived(profile, args);
  });
  // Which document is the favourites page the host showed follows the view's navigations.
  view->NavigationCompleted().Add([weak, weak_view](const platform::NavigationCompletedArgs&) {
    auto c = weak.lock();
    auto v = weak_view.lock();
    if (c && v) c->FavoritesPage().NavigationCompleted(v->Source());
  });
  view->WebResourceResponseReceived().Add(
      [weak, weak_view](const platform::WebResourceResponseReceivedArgs& args) {
        auto c = weak.lock();
        auto v = weak_view.lock();
        if (c && v) c->OnWebResourceResponseReceived(*v, args);
      });
  if (auto navigated = view->Navigate(plan.url); !navigated) {
    FailStart(generation, "the address " + plan.url + ": " + navigated.ErrorText());
    co_return;
  }
  if (plan.handle_new_windows) {
    view->NewWindowRequested().Add([weak, weak_view](platform::NewWindowRequestedArgs& args) {
      auto c = weak.lock();
      auto v = weak_view.lock();
      if (c && v) c->OnNewWindowRequested(*v, args);
    });
  }
  profile->IsOpen(true);
}

void EdgeControl::WatchForwarder(std::uint64_t generation, int pid, int polls_left) {
  std::weak_ptr<EdgeControl> weak = weak_from_this();
  dispatcher().PostAfter(Tool::kForwarderStartPoll, [weak, generation, pid, polls_left] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || self->forwarder_.pid != pid) return;
    auto* processes = self->tool().services.processes;
    if (!processes) return;
    if (processes->ExitCode(pid)) {
      // A forwarder that could not listen leaves the browser with no way out; the program
      // state's own watch tells the user why.
      self->forwarder_running_ = false;
      self->forwarder_ = {};
      self->last_start_error_ = "the forwarder on port " + browser::ForwarderPort(self->index_) + " has exited";
      self->CloseBrowser();
      return;
    }
    if (polls_left > 1) self->WatchForwarder(generation, pid, polls_left - 1);
  });
}

void EdgeControl::StartProxy() {
  StopForwarder();
  const auto profile = Profile();
  if (!profile || !profile->Dl()) return;
  const std::string scheme = Tool::ToLowerUtf8(profile->DlT() ? profile->DlT()->Name().str() : std::string());
  const std::string port = browser::ForwarderPort(index_);
  platform::LogDebug(kLog, "代理" + port);
  forwarder_running_ = true;
  forwarder_ = tool().StartProxyHelper(Tool::NormalizeProxyText(profile->Dlid()), scheme, port);
  if (forwarder_.pid == 0) forwarder_running_ = false;
}

}  // namespace ZorvWeb

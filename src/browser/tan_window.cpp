#include "browser/tan_window.h"

#include <boost/json.hpp>

#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/log.h"
#include "platform/window_host.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace json = boost::json;

namespace {

constexpr const char* kLog = "tan";

platform::Task<void> EndBrowser(std::shared_ptr<platform::BrowserEnvironment> environment) {
  co_await environment->Close();
}

// Pages may open windows onto the web only; a file or script address is not followed.
bool FollowableNewWindow(const std::string& uri) {
  auto starts = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(uri[i])) != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://") || uri == "about:blank";
}

// The folder and its parent, private to the user (they hold the address's cookies); "" when
// they exist, else why they could not be made.
std::string MakePrivateFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path().parent_path(), ec);
  for (const auto& dir : {folder.parent_path(), folder}) {
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    if (ec) return dir.string() + ": " + ec.message();
  }
  return {};
}

}  // namespace

TanWindow::TanWindow(Tool& tool, platform::WindowHost& host, platform::BrowserLauncher& launcher)
    : tool_(tool), host_(host), launcher_(launcher) {
  // Closing the window ends its browser.
  host_.OnCloseRequest([this] {
    CloseWebView();
    return false;
  });
}

TanWindow::~TanWindow() {
  *alive_ = false;
  host_.OnCloseRequest({});
  CloseWebView();
}

std::string TanWindow::DataFolder(const std::string& app_dir, const std::string& url) {
  return app_dir + "/" + Tool::HashString(url) + "/data";
}

std::string TanWindow::UserAgentOverrideJson() {
  json::object metadata;
  metadata["brands"] = json::array{json::object{{"brand", "Chromium"}, {"version", "138"}},
                                   json::object{{"brand", "Not A;Brand"}, {"version", "0"}}};
  metadata["fullVersion"] = "138.0.0.0";
  metadata["platform"] = "Windows";
  metadata["platformVersion"] = "10.0.0";
  metadata["architecture"] = "x86_64";
  metadata["model"] = "";
  metadata["mobile"] = false;
  json::object params;
  params["userAgent"] = kUserAgent;
  params["platform"] = "Windows";
  params["userAgentMetadata"] = std::move(metadata);
  return json::serialize(params);
}

void TanWindow::Open(const std::string& url) {
  Url(url);
  host_.Activate();
  InitWebView().Detach();
}

void TanWindow::SetTexts(std::string url_box, std::string title) {
  url_box_ = std::move(url_box);
  title_ = std::move(title);
  if (texts_changed) texts_changed();
}

void TanWindow::FailStart(const std::string& why) {
  platform::LogWarning(kLog, "the pop-up browser did not start: " + why);
  start_error_ = why;
  SetTexts(url_box_, "浏览器启动失败：" + why);
}

platform::Task<void> TanWindow::InitWebView() {
  CloseWebView();  // a second start replaces the page and browser of the first
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  auto current = [&] { return !alive.expired() && generation == generation_; };
  start_error_.clear();
  SetTexts(url_, title_);

  const std::string folder = DataFolder(tool_.GetExeDir(), url_);
  if (const std::string why = MakePrivateFolders(folder); !why.empty()) {
    FailStart(why);
    co_return;
  }
  platform::EnvironmentOptions options;  // no arguments, no proxy, no extensions
  options.user_data_folder = folder;
  auto created = co_await launcher_.CreateEnvironment(std::move(options));
  if (!current()) {
    if (created) co_await EndBrowser(std::move(created).Value());
    co_return;
  }
  if (!created) {
    FailStart(created.ErrorText());
    co_return;
  }
  environment_ = std::move(created).Value();
  auto made = co_await environment_->CreateView(platform::ViewPlacement::OwnWindow);
  if (!current()) {
    if (made) made.Value()->Close();
    co_return;
  }
  if (!made) {
    FailStart(made.ErrorText());
    CloseWebView();
    co_return;
  }
  view_ = std::move(made).Value();
  auto view = view_;
  if (view_changed) view_changed();
  auto overridden = co_await view->CallDevToolsProtocolMethod("Emulation.setUserAgentOverride", UserAgentOverrideJson());
  if (!current()) co_return;
  if (!overridden) platform::LogWarning(kLog, "the user agent was not set: " + overridden.ErrorText());
  new_window_token_ = view->NewWindowRequested().Add([this](platform::NewWindowRequestedArgs& args) {
    OnNewWindowRequested(args);
  });
  completed_token_ = view->NavigationCompleted().Add([this](const platform::NavigationCompletedArgs&) {
    OnNavigationCompleted();
  });
  NavigateTo(url_);
}

void TanWindow::NavigateTo(const std::string& address) {
  if (!view_) return;
  if (const platform::Status status = view_->Navigate(address); !status.Ok()) {
    platform::LogWarning(kLog, "not an address: " + status.ErrorText());
    SetTexts(url_box_, kNotAnAddress);
  }
}

void TanWindow::CloseWebView() {
  ++generation_;
  if (view_) {
    view_->NewWindowRequested().Remove(new_window_token_);
    view_->NavigationCompleted().Remove(completed_token_);
    view_->Close();
    view_.reset();
  }
  if (environment_) EndBrowser(std::exchange(environment_, nullptr)).Detach();
}

void TanWindow::OnNewWindowRequested(platform::NewWindowRequestedArgs& args) {
  args.handled = true;  // never a second window
  if (!FollowableNewWindow(args.uri)) {
    platform::LogWarning(kLog, "a page asked for a window that is not a web address; not followed");
    return;
  }
  SetTexts(args.uri, title_);
  NavigateTo(args.uri);
}

void TanWindow::OnNavigationCompleted() {
  if (!view_) return;
  SetTexts(url_box_, view_->DocumentTitle());
  ReadTitleFromPage(++navigations_).Detach();
}

platform::Task<void> TanWindow::ReadTitleFromPage(std::uint64_t navigation) {
  // The browser may report a page's title a little after the load has ended; the page itself
  // has it by then.
  std::weak_ptr<bool> alive = alive_;
  auto view = view_;
  auto answer = co_await view->ExecuteScript("document.title");
  if (alive.expired() || view != view_ || navigation != navigations_ || !answer) co_return;
  boost::system::error_code ec;
  const json::value title = json::parse(answer.Value(), ec);
  if (!ec && title.is_string() && title.as_string() != title_) SetTexts(url_box_, std::string(title.as_string()));
}

void TanWindow::UrlBox_KeyDown(int key) {
  if (key != kEnterKey) return;
  NavigateTo(url_box_);  // as typed: no scheme is added
}

}  // namespace ZorvWeb

#pragma once
// TanWindow "ZorvWeb.TanWindow": a small stand-alone browser window (an address box, a title
// text and one page) that shows a given address with a fixed desktop user agent, in a browser
// folder of its own named after the address. It shares nothing with the profiles: no proxy,
// no injected scripts, no cookies of a profile. Nothing in the program opens it; a caller
// sets Url, shows the window and calls InitWebView (TanWindow::Open does all three).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/browser_environment.h"
#include "platform/task.h"
#include "platform/web_view.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}  // namespace platform

class TanWindow {
 public:
  static constexpr int kEnterKey = 13;
  static constexpr const char* kUserAgent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/138.0.0.0 Safari/537.36";
  static constexpr const char* kNotAnAddress = "地址无效：请输入完整的网址，例如 https://www.example.com/";

  TanWindow(Tool& tool, platform::WindowHost& host, platform::BrowserLauncher& launcher);
  ~TanWindow();
  TanWindow(const TanWindow&) = delete;
  TanWindow& operator=(const TanWindow&) = delete;

  // The start address; storing it does nothing else.
  const std::string& Url() const { return url_; }
  void Url(std::string value) { url_ = std::move(value); }
  // Url := `url`, the window shown, then InitWebView: the one call a caller needs.
  void Open(const std::string& url);
  // Builds the browser in the address's own folder, sets the user agent and opens Url.
  // Completes once the page is asked to load, or when the start failed (StartError says why).
  platform::Task<void> InitWebView();
  // Closes the page and its browser; nothing when there is none. The folder stays on disk.
  void CloseWebView();
  // A key in the address box: Enter opens what it holds, when that is an absolute address.
  void UrlBox_KeyDown(int key);

  // "<app>/<HashString(url)>/data".
  static std::string DataFolder(const std::string& app_dir, const std::string& url);
  // The DevTools parameters of the user-agent override, as one JSON object.
  static std::string UserAgentOverrideJson();

  // What the view shows and the user types.
  const std::string& UrlBoxText() const { return url_box_; }
  void UrlBoxText(std::string text) { url_box_ = std::move(text); }
  const std::string& TitleText() const { return title_; }
  const std::string& StartError() const { return start_error_; }
  const std::shared_ptr<platform::WebView>& View() const { return view_; }
  const std::shared_ptr<platform::BrowserEnvironment>& Environment() const { return environment_; }
  // Run when the address box or the title text changed, and when the page was made.
  std::function<void()> texts_changed;
  std::function<void()> view_changed;

 private:
  void OnNewWindowRequested(platform::NewWindowRequestedArgs& args);
  void OnNavigationCompleted();
  platform::Task<void> ReadTitleFromPage(std::uint64_t navigation);
  void NavigateTo(const std::string& address);
  void SetTexts(std::string url_box, std::string title);
  void FailStart(const std::string& why);

  Tool& tool_;
  platform::WindowHost& host_;
  platform::BrowserLauncher& launcher_;
  std::string url_;
  std::string url_box_;
  std::string title_;
  std::string start_error_;
  std::shared_ptr<platform::BrowserEnvironment> environment_;
  std::shared_ptr<platform::WebView> view_;
  platform::EventToken new_window_token_ = 0;
  platform::EventToken completed_token_ = 0;
  // A close or the window's end while a start still waits makes the start drop what it made.
  std::uint64_t generation_ = 0;
  std::uint64_t navigations_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ZorvWeb

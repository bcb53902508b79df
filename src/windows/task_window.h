#pragma once
// The task window: one run of a task script over a page of the profile's own browser (its
// cookies, logins and localStorage), around the portable core OpenWindowZDH. It opens what
// the profile's tab showed, runs the script and closes itself 3 seconds after the run ends.
// Without the centring option it works out of sight: no taskbar button, parked so that only
// a 5-pixel corner lies inside the work area. Its view (the GTK window, or a test's) draws
// the page. Dispatcher thread only. It keeps itself alive while it is open and until its
// close callback has run; make it with Create.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/open_window_zdh.h"
#include "browser/task_window_factory.h"
#include "platform/web_view.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}

// What draws a task window.
class TaskWindowView {
 public:
  virtual ~TaskWindowView() = default;
  virtual platform::WindowHost& Host() = 0;
  // The page is made: show it. Null: the page is gone (stopped and closed).
  virtual void ShowPage(std::shared_ptr<platform::WebView> page) = 0;
};

class TaskWindow final : public IOpenWindowZDH, public std::enable_shared_from_this<TaskWindow> {
 public:
  static constexpr int kBaseWidth = 1600;
  static constexpr int kBaseHeight = 800;
  static constexpr int kParkedCorner = 5;

  static std::shared_ptr<TaskWindow> Create(Tool& tool, std::unique_ptr<TaskWindowView> view);
  TaskWindow(Tool& tool, std::unique_ptr<TaskWindowView> view);  // use Create
  ~TaskWindow() override;
  TaskWindow(const TaskWindow&) = delete;
  TaskWindow& operator=(const TaskWindow&) = delete;

  // IOpenWindowZDH
  void SetCloseCallback(std::function<void()> callback) override;
  void Activate() override;
  void Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url, std::string script,
            EdgeControlModelPtr profile, std::string title, std::string key) override;
  void CloseDelayed() override;
  void Close() override;

  // The program exits: the run ends, the page is stopped and closed, the callback runs and
  // the window closes, all at once and without the 3-second delay.
  void CloseNow();
  // CloseNow on each of `windows` still alive.
  static void CloseAllOf(const std::vector<std::weak_ptr<TaskWindow>>& windows);

  // The close request (close box or Close): true keeps the window. While running it only
  // clears the running flag, which ends the run; otherwise the window closes at once.
  bool Window_Closed();

  // What tests and the view read.
  const OpenWindowZDH& Core() const { return core_; }
  const std::string& PageScript() const { return page_script_; }
  const std::string& StartUrl() const { return start_url_; }
  const std::string& ScriptText() const { return script_text_; }
  const std::shared_ptr<platform::WebView>& Page() const { return page_; }
  TaskWindowView& View() { return *view_; }

 private:
  platform::Task<void> InitWeb(std::shared_ptr<platform::BrowserEnvironment> environment);
  // The delayed close's last steps: page stopped and closed, the callback once, the window.
  void FinishClose();
  void DropPage();
  // Lets the window go once nothing of it is pending (posted: never from inside its handlers).
  void ReleaseLater();

  Tool& tool_;
  std::unique_ptr<TaskWindowView> view_;
  OpenWindowZDH core_;
  std::string page_script_;
  std::string start_url_;
  std::string script_text_;
  std::shared_ptr<platform::WebView> page_;
  std::function<void()> close_action_;
  bool close_action_done_ = false;
  bool inited_ = false;
  // The window's hold on itself; dropped once it is closed and its callback has run.
  std::shared_ptr<TaskWindow> self_;
};

}  // namespace ZorvWeb

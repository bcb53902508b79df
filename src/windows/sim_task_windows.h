#pragma once
// Task windows without a display, for tests: each window's view is a SimWindowHost that
// records what it was told and the pages it was asked to show.

#include <memory>
#include <vector>

#include "browser/task_window_factory.h"
#include "platform/sim/sim_window_host.h"
#include "windows/task_window.h"

namespace ZorvWeb {

class SimTaskWindowView final : public TaskWindowView {
 public:
  explicit SimTaskWindowView(platform::Rect work_area, double scale) : host(work_area, scale) {}
  platform::WindowHost& Host() override { return host; }
  void ShowPage(std::shared_ptr<platform::WebView> page) override { shown_pages.push_back(std::move(page)); }

  platform::sim::SimWindowHost host;
  // Every ShowPage, in order (null when the page was dropped).
  std::vector<std::shared_ptr<platform::WebView>> shown_pages;
};

class SimTaskWindows final : public TaskWindowFactory {
 public:
  explicit SimTaskWindows(Tool& tool, platform::Rect work_area = {0, 0, 1920, 1040}, double scale = 1.0)
      : tool_(tool), work_area_(work_area), scale_(scale) {}
  std::shared_ptr<IOpenWindowZDH> MakeTaskWindow() override;
  void CloseAll() override { TaskWindow::CloseAllOf(made); }

  // Every window made, oldest first; held weakly, as the program holds none of them.
  std::vector<std::weak_ptr<TaskWindow>> made;
  // Window n, or null once it has gone.
  std::shared_ptr<TaskWindow> Window(std::size_t n) const { return n < made.size() ? made[n].lock() : nullptr; }
  static SimTaskWindowView& ViewOf(TaskWindow& window) { return static_cast<SimTaskWindowView&>(window.View()); }
  // Windows still alive.
  std::size_t Alive() const;

 private:
  Tool& tool_;
  platform::Rect work_area_;
  double scale_;
};

}  // namespace ZorvWeb

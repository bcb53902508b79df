#pragma once
// The profile manager's notice page: a private browser of its own, started when the manager
// is first shown, its page drawn into the manager's notice slot.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/task.h"

namespace ZorvWeb {
class WindowE;
namespace platform {
class BrowserEnvironment;
class BrowserLauncher;
class Dispatcher;
namespace gtk {
class GtkWebViewWidget;
}
}  // namespace platform
}  // namespace ZorvWeb

namespace ZorvWeb::gtkapp {

class NoticePage {
 public:
  NoticePage(platform::Dispatcher& dispatcher, platform::BrowserLauncher& launcher);
  ~NoticePage();
  NoticePage(const NoticePage&) = delete;
  NoticePage& operator=(const NoticePage&) = delete;

  // Starts the browser in `folder` (kept private: nothing of it stays) and, once its page
  // exists, shows it in `slot` and hands it to `manager`. Only the first call starts.
  void Start(const std::string& folder, Gtk::Box& slot, WindowE& manager);
  // Ends the browser (the manager closes the view itself).
  void Close();

 private:
  static platform::Task<void> Run(std::shared_ptr<NoticePage*> self, std::string folder);

  platform::Dispatcher& dispatcher_;
  platform::BrowserLauncher& launcher_;
  Gtk::Box* slot_ = nullptr;
  WindowE* manager_ = nullptr;
  bool started_ = false;
  std::shared_ptr<platform::BrowserEnvironment> environment_;
  platform::gtk::GtkWebViewWidget* widget_ = nullptr;
  // Cleared when this object goes, so a start still under way lands nowhere.
  std::shared_ptr<NoticePage*> self_ = std::make_shared<NoticePage*>(this);
};

}  // namespace ZorvWeb::gtkapp

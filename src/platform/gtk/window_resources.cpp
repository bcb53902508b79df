#include "platform/gtk/window_resources.h"

#include <mutex>
#include <string>

extern "C" void zorv_windows_ui_register_resource(void);

namespace ZorvWeb::platform::gtk {

void RegisterWindowResources() {
  static std::once_flag once;
  std::call_once(once, [] { zorv_windows_ui_register_resource(); });
}

Glib::RefPtr<Gtk::Builder> WindowMarkup(const char* file) {
  RegisterWindowResources();
  return Gtk::Builder::create_from_resource(std::string("/zorvweb/windows/") + file);
}

}  // namespace ZorvWeb::platform::gtk

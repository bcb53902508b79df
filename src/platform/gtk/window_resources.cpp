/*
 * Runs the markup bundle's registration function once per process; callers arriving meanwhile wait
 * until it is done.
 */
#include "platform/gtk/window_resources.h"

#include <mutex>

extern "C" void zorv_windows_ui_register_resource(void);

namespace ZorvWeb::platform::gtk {

void RegisterWindowResources() {
  static std::once_flag once;
  std::call_once(once, [] { zorv_windows_ui_register_resource(); });
}

}  // namespace ZorvWeb::platform::gtk

#include "platform/gtk/gtk_toolkit.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace ZorvWeb::platform::gtk {

bool InitToolkit() {
  // Only success is kept: a display that was not there yet may be there on the next call.
  static bool ok = false;
  if (!ok && gtk_init_check()) {
    Gtk::init_gtkmm_internals();
    ok = true;
  }
  return ok;
}

}  // namespace ZorvWeb::platform::gtk

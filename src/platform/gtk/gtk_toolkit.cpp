#include "platform/gtk/gtk_toolkit.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace ZorvWeb::platform::gtk {

bool InitToolkit() {
  static const bool ok = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ok;
}

}  // namespace ZorvWeb::platform::gtk

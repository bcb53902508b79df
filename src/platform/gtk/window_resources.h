#pragma once
// The windows' compiled-in markup. A static library's resource bundle is linked only when
// something names it, so the views register it themselves.

#include <gtkmm/builder.h>

namespace ZorvWeb::platform::gtk {

// Any thread; registers once.
void RegisterWindowResources();

// A builder of the markup `file` (say "main_window.ui") among the windows' resources.
Glib::RefPtr<Gtk::Builder> WindowMarkup(const char* file);

// The widget `id` of the builder's markup; the markup names it, so it is there.
template <typename W>
W& BuiltWidget(const Glib::RefPtr<Gtk::Builder>& builder, const char* id) {
  return *builder->get_widget<W>(id);
}

}  // namespace ZorvWeb::platform::gtk

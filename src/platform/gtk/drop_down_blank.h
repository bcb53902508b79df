#pragma once
// A drop-down with nothing chosen shows an empty box rather than GTK's own "(None)".

#include <gtkmm/dropdown.h>

namespace ZorvWeb::platform::gtk {

// Call once, after the drop-down is built. Returns whether the empty text was found.
bool BlankWhenNothingChosen(Gtk::DropDown& drop_down);

}  // namespace ZorvWeb::platform::gtk

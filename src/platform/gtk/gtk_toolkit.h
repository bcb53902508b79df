#pragma once
// Brings up GTK and gtkmm for a program that runs its own loop (no Gtk::Application: the
// single-instance rule is the program's own). False when no display can be opened; a later
// call tries again.

namespace ZorvWeb::platform::gtk {
bool InitToolkit();
}

#pragma once
// Brings up GTK and gtkmm for a program that runs its own loop (no Gtk::Application: the
// single-instance rule is the program's own).

#include <functional>
#include <string>

namespace ZorvWeb::platform::gtk {

// True once GTK has a display to draw on. An X display is first asked to complete a
// connection setup within a bound, so a display that is gone or hangs is reported, never
// waited on for ever. False with `problem` saying why; a later call tries again.
bool InitToolkit(std::string* problem = nullptr);

// Whether the X display `name` completes a connection setup (which covers its
// authorisation) within a bound; false with `problem` saying why.
bool XDisplayAnswers(const std::string& name, std::string* problem = nullptr);

// What runs when the X display goes away while the program runs (the session ended, the
// server died). It must save what needs saving without touching any window: the process
// ends right after it, since nothing drawn can be used again.
void OnDisplayLost(std::function<void()> handler);

}  // namespace ZorvWeb::platform::gtk

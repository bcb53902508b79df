#include "platform/gtk/built_window.h"

#include "platform/gtk/window_resources.h"

namespace ZorvWeb::platform::gtk {

BuiltWindow::BuiltWindow(const char* resource_path)
    : builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource(resource_path))),
      window_(builder_->get_widget<Gtk::Window>("window")),
      host_(std::make_unique<GtkWindowHost>(*window_)) {}

BuiltWindow::~BuiltWindow() {
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
}

}  // namespace ZorvWeb::platform::gtk

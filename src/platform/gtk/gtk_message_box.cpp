#include "platform/gtk/gtk_message_box.h"

#include <gtkmm.h>

#include <memory>

namespace ZorvWeb::platform::gtk {
namespace {

Gtk::MessageType TypeOf(unsigned flags) {
  // Only bits 4 to 7 choose the icon, so 0x31 is looked up as 0x30.
  switch (flags & 0xF0) {
    case kMbIconError: return Gtk::MessageType::ERROR;
    case kMbIconWarning: return Gtk::MessageType::WARNING;
    case kMbIconQuestion: return Gtk::MessageType::QUESTION;
    case kMbIconInformation: return Gtk::MessageType::INFO;
    default: return Gtk::MessageType::OTHER;
  }
}

// A box stands over the program's window that has the focus, or else over one that is shown, as
// a box of that window would; with no window shown it stands alone.
Gtk::Window* OwnerWindow() {
  Gtk::Window* shown = nullptr;
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (!window->get_visible()) continue;
    if (window->is_active()) return window;
    if (!shown && !dynamic_cast<Gtk::MessageDialog*>(window)) shown = window;
  }
  return shown;
}

// The dialog owns itself: it is deleted when the user closes it.
Gtk::MessageDialog* Open(const std::string& text, const std::string& caption, unsigned flags, bool modal,
                         std::function<void()> closed) {
  auto* owner = OwnerWindow();
  auto* dialog = new Gtk::MessageDialog(text, false, TypeOf(flags), Gtk::ButtonsType::OK, modal);
  if (owner) dialog->set_transient_for(*owner);
  dialog->set_title(caption);
  dialog->set_hide_on_close(false);
  dialog->signal_response().connect([dialog, closed = std::move(closed)](int) {
    dialog->hide();
    if (closed) closed();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
  return dialog;
}

}  // namespace

void GtkMessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
  d_.Post([text, caption, flags] { Open(text, caption, flags, false, nullptr); });
}

void GtkMessageBox::ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) {
  // Shared with the dialog's handler, which can live on after this function has returned.
  auto done = std::make_shared<bool>(false);
  Open(text, caption, flags, true, [done] { *done = true; });
  d_.RunUntil([done] { return *done; });
}

}  // namespace ZorvWeb::platform::gtk

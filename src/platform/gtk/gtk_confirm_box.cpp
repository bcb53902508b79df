#include "platform/gtk/gtk_confirm_box.h"

#include <gtkmm.h>

#include <memory>
#include <utility>

namespace ZorvWeb::platform::gtk {

void GtkConfirmBox::AskOkCancel(const std::string& text, const std::string& caption,
                                std::function<void(bool ok)> answer) {
  // The dialog owns itself: deleted once answered.
  auto* dialog = new Gtk::MessageDialog(text, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::OK_CANCEL, true);
  if (owner_) dialog->set_transient_for(*owner_);
  dialog->set_title(caption);
  dialog->set_hide_on_close(false);
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
  dialog->signal_response().connect([dialog, shared](int response) {
    dialog->hide();
    if (*shared) std::exchange(*shared, nullptr)(response == Gtk::ResponseType::OK);
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
}

}  // namespace ZorvWeb::platform::gtk

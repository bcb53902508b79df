#include "platform/gtk/gtk_dialogs.h"

#include <gtkmm.h>

#include "platform/gtk/gtk_window_host.h"

namespace ZorvWeb::platform::gtk {

namespace {
constexpr int kPrimary = 1;
constexpr int kSecondary = 2;
constexpr int kClose = 3;
}  // namespace

Task<DialogResult> GtkDialogs::ShowDialog(WindowHost* owner, std::string content, std::string title,
                                          std::vector<std::string> buttons) {
  if (buttons.size() < 2) co_return DialogResult::None;
  Promise<DialogResult> answered(d_);
  // The dialog owns itself: it is deleted once it has answered.
  auto* dialog = new Gtk::MessageDialog(content, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  dialog->set_title(title);
  dialog->set_hide_on_close(false);
  if (auto* host = dynamic_cast<GtkWindowHost*>(owner)) dialog->set_transient_for(host->window());
  dialog->add_button(buttons[0], kPrimary);
  dialog->add_button(buttons[1], kSecondary);
  if (buttons.size() == 3) dialog->add_button(buttons[2], kClose);
  // Enter does not answer for the user: no button is the default.
  dialog->signal_response().connect([dialog, answered](int response) {
    dialog->hide();
    answered.Set(response == kPrimary     ? DialogResult::Primary
                 : response == kSecondary ? DialogResult::Secondary
                                          : DialogResult::None);
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
  co_return co_await answered.GetFuture();
}

}  // namespace ZorvWeb::platform::gtk

/*
 * Shows a native chooser for opening or saving a text file and passes the chosen path to the
 * caller's callback. Both entry points set up a chooser with its filters and starting folder and
 * hand it to Run, which returns at once; the answer comes later through the response signal.
 */
#include "platform/gtk/gtk_file_picker.h"

#include <gtkmm.h>

#include <cstdlib>

namespace ZorvWeb::platform::gtk {
namespace {

void StartInDocuments(const Glib::RefPtr<Gtk::FileChooserNative>& chooser) {
  std::string docs = Glib::get_user_special_dir(Glib::UserDirectory::DOCUMENTS);
  // Empty when the desktop names no documents folder.
  if (docs.empty()) docs = Glib::get_home_dir();
  chooser->set_current_folder(Gio::File::create_for_path(docs));
}

void Run(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, FilePicker::Picked done) {
  // The handler keeps the chooser alive until it answers; the handler is dropped afterwards,
  // from an idle callback, so that nothing it holds is freed while it runs.
  auto connection = std::make_shared<sigc::connection>();
  *connection = chooser->signal_response().connect([chooser, done = std::move(done), connection](int response) {
    std::optional<std::filesystem::path> picked;
    // Another response, or an accept without a file, leaves `picked` empty, which reads as a
    // cancel.
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      if (auto file = chooser->get_file()) picked = file->get_path();
    }
    // The handler captures the chooser that owns it, a cycle this disconnect breaks.
    Glib::signal_idle().connect_once([c = *connection]() mutable { c.disconnect(); });
    done(picked);
  });
  chooser->show();
}

}  // namespace

void GtkFilePicker::PickOpenText(Picked done) {
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FileChooser::Action::OPEN, "", "");
  auto text = Gtk::FileFilter::create();
  text->set_name("*.txt");
  text->add_pattern("*.txt");
  chooser->add_filter(text);
  auto any = Gtk::FileFilter::create();
  any->set_name("*");
  any->add_pattern("*");
  chooser->add_filter(any);
  StartInDocuments(chooser);
  Run(chooser, std::move(done));
}

void GtkFilePicker::PickSaveText(const SaveDialogOptions& options, Picked done) {
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FileChooser::Action::SAVE, "", "");
  auto filter = Gtk::FileFilter::create();
  filter->set_name(options.type_label + " (" + options.extension + ")");
  filter->add_pattern("*" + options.extension);
  chooser->add_filter(filter);
  StartInDocuments(chooser);
  // The name "notes" with the extension ".txt" is proposed as "notes.txt".
  chooser->set_current_name(options.suggested_name + options.extension);
  Run(chooser, std::move(done));
}

}  // namespace ZorvWeb::platform::gtk

#pragma once
// The cookie window drawn with GTK: the input and output boxes, the names box, the six
// buttons as the actions "ck.import", "ck.import-cloud", "ck.export", "ck.upload-cloud",
// "ck.save-set" and "ck.export-filtered", and a spinner while a cloud request is on its way.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/gtk_window_host.h"
#include "windows/ckwin.h"

namespace ZorvWeb::platform::gtk {

class CKwinView {
 public:
  explicit CKwinView(Tool& tool);
  ~CKwinView();
  CKwin& ckwin() { return *ckwin_; }
  GtkWindowHost& host() { return *host_; }
  Gtk::Window& window() { return *window_; }
  template <typename W>
  W* Get(const char* id) {
    return builder_->get_widget<W>(id);
  }

 private:
  void Refresh();

  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<CKwin> ckwin_;
  bool refreshing_ = false;
};

}  // namespace ZorvWeb::platform::gtk

#pragma once
// The toast drawn with GTK: its window from the compiled-in markup, bound to ShezTitle.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/built_window.h"
#include "windows/shez_title.h"

namespace ZorvWeb::platform::gtk {

class ShezTitleView : public BuiltWindow {
 public:
  explicit ShezTitleView(Tool& tool);
  ~ShezTitleView();
  ShezTitle& toast() { return *toast_; }
  Gtk::Label& text() { return *text_; }

 private:
  Gtk::Label* text_ = nullptr;
  std::unique_ptr<ShezTitle> toast_;
};

}  // namespace ZorvWeb::platform::gtk

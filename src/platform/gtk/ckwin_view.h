#pragma once
// The cookie window drawn with GTK: the input and output boxes, the names box, the six
// buttons as the actions "ck.import", "ck.import-cloud", "ck.export", "ck.upload-cloud",
// "ck.save-set" and "ck.export-filtered", and a spinner while a cloud request is on its way.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/built_window.h"
#include "windows/ckwin.h"

namespace ZorvWeb::platform::gtk {

class CKwinView : public BuiltWindow {
 public:
  explicit CKwinView(Tool& tool);
  ~CKwinView();
  CKwin& ckwin() { return *ckwin_; }

 private:
  void Refresh();

  std::unique_ptr<CKwin> ckwin_;
  bool refreshing_ = false;
};

}  // namespace ZorvWeb::platform::gtk

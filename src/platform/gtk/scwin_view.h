#pragma once
// The favourites window drawn with GTK: the list of SCItems, the previews, the title and
// content boxes, the pasted picture with its menu ("sc.remove-image"), and the actions
// "sc.add" and "sc.delete". A paste of a picture into the content box switches to picture
// mode instead of pasting text.

#include <gtkmm.h>

#include <memory>

#include "model/observer_list.h"
#include "platform/gtk/built_window.h"
#include "windows/scwin.h"

namespace ZorvWeb::platform::gtk {

class SCwinView : public BuiltWindow {
 public:
  SCwinView(Tool& tool, Clipboard& clipboard);
  ~SCwinView();
  SCwin& scwin() { return *scwin_; }

 private:
  void Refresh();
  void RefreshList();

  Tool& tool_;
  std::unique_ptr<SCwin> scwin_;
  bool refreshing_ = false;
  ScopedConnection list_watch_;
  ScopedConnection model_watch_;
};

}  // namespace ZorvWeb::platform::gtk

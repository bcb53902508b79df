#pragma once
// The script-set editor drawn with GTK: the list of sets (a button per set that selects it, a
// menu with its delete), the seven fields bound two-way to the edited copy (written back when
// a field is left, and all of them by the save itself), and the actions "zdh.save",
// "zdh.select" and "zdh.delete" (both with the set's name).

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/observer_list.h"
#include "platform/gtk/built_window.h"
#include "windows/zdh_window.h"

namespace ZorvWeb::platform::gtk {

class ZDHWindowView : public BuiltWindow {
 public:
  explicit ZDHWindowView(Tool& tool);
  ~ZDHWindowView();
  ZDHWindow& editor() { return *editor_; }
  // For Tool::ZdhWindow; the window works only while this view lives.
  const std::shared_ptr<ZDHWindow>& SharedEditor() const { return editor_; }
  // The field's text as shown (an entry's or a text view's).
  std::string FieldText(const std::string& id);
  void SetFieldText(const std::string& id, const std::string& text);

 private:
  struct Field {
    std::string id;
    std::function<std::string(const Jctext&)> get;
    std::function<void(Jctext&, std::string)> set;
  };
  void WatchEdited();
  void RefreshFields();
  void CommitFields();
  void ScheduleRebuild();
  void RebuildList();

  Tool& tool_;
  std::shared_ptr<ZDHWindow> editor_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::vector<Field> fields_;
  bool refreshing_ = false;
  ScopedConnection model_watch_;
  ScopedConnection edited_watch_;
  ScopedConnection list_watch_;
  sigc::connection rebuild_;
};

}  // namespace ZorvWeb::platform::gtk

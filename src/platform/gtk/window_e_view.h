#pragma once
// The profile manager drawn with GTK: its page from markup, the profile rows in a list view
// that makes widgets only for the rows on screen and gives them to other profiles as the user
// scrolls (each row from its own markup), every field bound two-way to its profile.

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/observer_list.h"
#include "platform/gtk/gtk_window_host.h"
#include "windows/window_e.h"

namespace ZorvWeb::platform::gtk {

class WindowEView {
 public:
  WindowEView(Tool& tool, Shell& shell, WindowEHooks hooks = {});
  ~WindowEView();
  WindowEView(const WindowEView&) = delete;
  WindowEView& operator=(const WindowEView&) = delete;

  WindowE& manager() { return *manager_; }
  GtkWindowHost& host() { return *host_; }
  Gtk::Window& window() { return *window_; }
  // Where the wiring puts the notice page's widget.
  Gtk::Box& NoticeSlot() { return *Get<Gtk::Box>("notice"); }
  Gtk::ScrolledWindow& RowsScroll() { return *Get<Gtk::ScrolledWindow>("rows_scroll"); }
  template <typename W>
  W* Get(const char* id) {
    return builder_->get_widget<W>(id);
  }
  // The widget `id` of the row now showing the profile at `position`; null while that row is
  // not on screen (rows exist only for what is shown).
  template <typename W>
  W* RowWidget(std::int32_t position, const char* id) {
    for (auto& [item, row] : rows_) {
      if (row->position == position) return row->builder->template get_widget<W>(id);
    }
    return nullptr;
  }
  // How many row widgets exist now (the recycled ones, not one per profile).
  std::size_t RowWidgetCount() const { return rows_.size(); }

 private:
  struct Row {
    Glib::RefPtr<Gtk::Builder> builder;
    std::int32_t position = -1;
    EdgeControlModelPtr profile;
    ScopedConnection watch;
    std::vector<sigc::connection> edits;
    bool filling = false;
  };

  void BindPage();
  void BindInteger(const char* id, WindowE::IntegerBox box);
  void SetupRow(const Glib::RefPtr<Gtk::ListItem>& item);
  void BindRow(const Glib::RefPtr<Gtk::ListItem>& item);
  void UnbindRow(const Glib::RefPtr<Gtk::ListItem>& item);
  void TeardownRow(const Glib::RefPtr<Gtk::ListItem>& item);
  // Shows the profile's `property` in the row; empty: every field.
  void FillRow(Row& row, const std::string& property);
  void ConnectRow(Row& row);
  void FillScriptMenu(Row& row);
  void SyncRowCount();
  void RefreshCookieSets();
  void RefreshPage(const std::string& property);
  Glib::RefPtr<Gtk::StringList> ChoiceModel(const VectorPtr<DlistHstring>& list);

  Tool& tool_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<WindowE> manager_;
  // One string per profile: a row only needs its position; the profile is looked up by it.
  Glib::RefPtr<Gtk::StringList> positions_;
  Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
  // How the rows' drop-downs show a choice: on the button, and in the list.
  std::vector<Glib::RefPtr<Gtk::ListItemFactory>> choice_buttons_;
  Glib::RefPtr<Gtk::ListItemFactory> choice_list_;
  Glib::RefPtr<Gtk::StringList> cookie_set_names_;
  std::unordered_map<Gtk::ListItem*, std::unique_ptr<Row>> rows_;
  ScopedConnection items_watch_;
  ScopedConnection sets_watch_;
  ScopedConnection model_watch_;
  bool page_filling_ = false;
};

}  // namespace ZorvWeb::platform::gtk

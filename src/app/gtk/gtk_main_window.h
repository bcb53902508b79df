#pragma once
// The main window drawn with GTK: a row of buttons (settings, AI service with its light,
// layout), the unread text and the favourites list above either the tab view of the shown
// profiles or the grid of them, each a live browser control. It makes the secondary windows
// and the tray icon, and binds all of it to the portable MainWindow.

#include <gtkmm.h>

#include "model/observer_list.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gtk/edge_control_view.h"
#include "app/gtk/notice_page.h"
#include "app/gtk/gtk_task_windows.h"
#include "app/main_window.h"
#include "platform/gtk/gtk_clipboard.h"
#include "platform/gtk/gtk_window_host.h"
#include "platform/gtk/ai_window_m_view.h"
#include "platform/gtk/canberra_sound.h"
#include "platform/gtk/ckwin_view.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/scwin_view.h"
#include "platform/gtk/shez_title_view.h"
#include "platform/gtk/shezhi_view.h"
#include "platform/gtk/window_e_view.h"
#include "platform/gtk/ai_window_view.h"
#include "platform/gtk/zdh_window_view.h"
#include "platform/gtk/sni_tray_icon.h"
#include "platform/posix/autostart_posix.h"
#include "platform/radial_gradient.h"

namespace ZorvWeb::platform {
class BrowserLauncher;
class Shell;
}  // namespace ZorvWeb::platform

namespace ZorvWeb::gtkapp {

class GtkMainWindow final : public MainWindowWindows {
 public:
  GtkMainWindow(Tool& tool, platform::BrowserLauncher& launcher, platform::Processes& processes,
                platform::Shell& shell, std::function<void()> quit_loop);
  ~GtkMainWindow() override;

  MainWindow& main() { return *main_; }
  Gtk::Window& window() { return *window_; }

  // MainWindowWindows
  Shezhi& CreateSettings() override;
  ShezTitle& CreateToast() override;
  void ActivateSettings() override;
  void CloseToast() override;
  SCwin* CreateFavorites() override;
  CKwin* CookieWindow(bool make) override;
  void CreateManager() override;
  void CloseManager() override;
  std::shared_ptr<ZDHWindow> CreateScriptSets() override;
  AiWindow* CreateAiSettings() override;
  AIWindowM* CreateAiWindow() override;
  void ActivateAiWindow() override;

  // The page scale of the grid's cells.
  static constexpr double kGridZoom = 0.5;

 private:
  void BindTop();
  void Rebuild();
  void RefreshHeaders();
  // Watches the program's model (again, once the start-up load has replaced it).
  void WatchModel();
  void WatchFavorites();
  void RefreshMainTexts();
  void RefreshFavorites();
  Gtk::Widget* MakeTabHeader(const EdgeControlModelPtr& profile);

  Tool& tool_;
  platform::BrowserLauncher& launcher_;
  platform::Shell& shell_;
  // The fixed layout comes from the window's markup; the builder's top-level window is ours.
  Glib::RefPtr<Gtk::Builder> builder_;
  std::unique_ptr<Gtk::Window> window_;
  platform::gtk::GtkWindowHost host_{*window_};
  platform::gtk::SniTrayIcon tray_;
  platform::gtk::GtkClipboard clipboard_{tool_.services.dispatcher};
  platform::gtk::CanberraSound sound_;
  platform::posix::AutostartPosix autostart_;
  std::unique_ptr<platform::gtk::ShezhiView> settings_view_;
  std::unique_ptr<platform::gtk::ShezTitleView> toast_view_;
  std::unique_ptr<platform::gtk::SCwinView> favorites_view_;
  std::unique_ptr<platform::gtk::CKwinView> cookie_view_;
  std::unique_ptr<platform::gtk::WindowEView> manager_view_;
  std::unique_ptr<NoticePage> notice_page_;  // after the manager: its page sits in the manager
  std::unique_ptr<platform::gtk::ZDHWindowView> script_sets_view_;
  std::unique_ptr<platform::gtk::AiWindowView> ai_settings_view_;
  std::unique_ptr<platform::gtk::AIWindowMView> ai_window_view_;
  GtkTaskWindows task_windows_{tool_};
  std::unique_ptr<MainWindow> main_;

  Gtk::Box& top_;
  Gtk::Button& settings_button_;
  Gtk::Button& favorites_button_;
  Gtk::Button& manager_button_;
  // The menu of the further windows, as the actions "main.<name>".
  Gtk::MenuButton& menu_button_;
  Glib::RefPtr<Gio::Menu> menu_ = Gio::Menu::create();
  Glib::RefPtr<Gio::SimpleActionGroup> menu_actions_ = Gio::SimpleActionGroup::create();
  Gtk::Button& ai_button_;
  Gtk::Button& ai_window_button_;
  Gtk::DrawingArea& ai_light_;
  platform::RadialGradient light_;
  bool light_painted_ = false;
  Gtk::Button& layout_button_;
  Gtk::Label& unread_;
  Gtk::DropDown& favorites_;
  Glib::RefPtr<Gtk::StringList> favorite_names_;
  bool refreshing_favorites_ = false;
  Gtk::Notebook& tabs_;
  Gtk::ScrolledWindow& grid_scroll_;
  Gtk::FlowBox& grid_;
  std::vector<EdgeControlView*> views_;
  bool switching_page_ = false;
  std::vector<ScopedConnection> header_watches_;
  std::weak_ptr<DWiewMode> watched_model_;
  ScopedConnection model_watch_;
  ScopedConnection favorites_watch_;
};

}  // namespace ZorvWeb::gtkapp

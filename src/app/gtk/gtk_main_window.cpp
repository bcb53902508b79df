#include "app/gtk/gtk_main_window.h"

#include "app/ai_light.h"
#include "platform/gtk/drop_down_blank.h"
#include "platform/gtk/gradient_drawing.h"
#include "platform/gtk/window_resources.h"
#include "platform/log.h"
#include "tool/tool.h"

namespace ZorvWeb::gtkapp {

using platform::gtk::BuiltWidget;

namespace {

std::string Hex(const Color& c) {
  static const char* digits = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {c.R, c.G, c.B}) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

}  // namespace

GtkMainWindow::GtkMainWindow(Tool& tool, platform::BrowserLauncher& launcher, platform::Processes& processes,
                             platform::Shell& shell, std::function<void()> quit_loop)
    : tool_(tool),
      launcher_(launcher),
      shell_(shell),
      builder_(platform::gtk::WindowMarkup("main_window.ui")),
      window_(builder_->get_widget<Gtk::Window>("window")),
      top_(BuiltWidget<Gtk::Box>(builder_, "top")),
      settings_button_(BuiltWidget<Gtk::Button>(builder_, "settings_button")),
      favorites_button_(BuiltWidget<Gtk::Button>(builder_, "favorites_button")),
      manager_button_(BuiltWidget<Gtk::Button>(builder_, "manager_button")),
      menu_button_(BuiltWidget<Gtk::MenuButton>(builder_, "menu_button")),
      ai_button_(BuiltWidget<Gtk::Button>(builder_, "ai_button")),
      ai_window_button_(BuiltWidget<Gtk::Button>(builder_, "ai_window_button")),
      ai_light_(BuiltWidget<Gtk::DrawingArea>(builder_, "ai_light")),
      layout_button_(BuiltWidget<Gtk::Button>(builder_, "layout_button")),
      unread_(BuiltWidget<Gtk::Label>(builder_, "unread")),
      favorites_(BuiltWidget<Gtk::DropDown>(builder_, "favorites")),
      tabs_(BuiltWidget<Gtk::Notebook>(builder_, "tabs")),
      grid_scroll_(BuiltWidget<Gtk::ScrolledWindow>(builder_, "grid_scroll")),
      grid_(BuiltWidget<Gtk::FlowBox>(builder_, "grid")) {
  MainWindowParts parts;
  parts.tool = &tool;
  parts.host = &host_;
  parts.tray = &tray_;
  parts.processes = &processes;
  parts.clipboard = &clipboard_;
  parts.sound = &sound_;
  parts.windows = this;
  parts.make_control = [this] {
    return EdgeControl::Create({&tool_, &launcher_, EdgeControlServices::DisplayAvailable(), &task_windows_});
  };
  parts.task_windows = &task_windows_;
  parts.quit_loop = std::move(quit_loop);
  main_ = std::make_unique<MainWindow>(std::move(parts));

  window_->set_default_size(MainWindow::kInitialWidth, MainWindow::kInitialHeight);
  BindTop();

  tabs_.signal_switch_page().connect([this](Gtk::Widget*, guint page) {
    if (!switching_page_) main_->SelectTab(page);
  });
  main_->ControlsChanged().Add([this] {
    // The start-up load replaced the model the window was built with.
    WatchModel();
    Rebuild();
  });
  main_->SelectionChanged().Add([this] {
    switching_page_ = true;
    tabs_.set_current_page(static_cast<int>(main_->SelectedTab()));
    switching_page_ = false;
  });
  main_->AiLightChanged().Add([this](bool running) {
    light_ = AiLight(running);
    light_painted_ = true;
    ai_light_.queue_draw();
    ai_light_.set_tooltip_text(running ? "AI客服运行中" : "AI客服已停止");
  });
}

GtkMainWindow::~GtkMainWindow() {
  header_watches_.clear();
  model_watch_.Disconnect();
  favorites_watch_.Disconnect();
  main_.reset();
  Rebuild();  // drops the views of the controls that are gone
  settings_view_.reset();
  toast_view_.reset();
  cookie_view_.reset();
  favorites_view_.reset();
  script_sets_view_.reset();
  ai_settings_view_.reset();
  ai_window_view_.reset();
}

void GtkMainWindow::BindTop() {
  layout_button_.signal_clicked().connect([this] { main_->MultiScreen_Click(); });
  settings_button_.signal_clicked().connect([this] { main_->SettingsButton_Click(); });
  favorites_button_.signal_clicked().connect([this] { main_->FavoritesButton_Click(); });
  manager_button_.signal_clicked().connect([this] {
    if (manager_view_) manager_view_->host().Activate();
  });
  ai_button_.signal_clicked().connect([this] { main_->myButton4_Click(); });
  ai_window_button_.signal_clicked().connect([this] { main_->AiWindowButton_Click(); });
  ai_light_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
    cr->clip();
    if (light_painted_) {
      platform::gtk::DrawRadialGradient(cr->cobj(), w, h, light_);
    } else {
      cr->set_source_rgb(0.6, 0.6, 0.6);  // as drawn before the first click: no state yet
      cr->paint();
    }
  });
  auto unread_click = Gtk::GestureClick::create();
  unread_click->signal_released().connect([this](int, double, double) { main_->MsgText_Tapped(); });
  unread_.add_controller(unread_click);
  favorite_names_ = Gtk::StringList::create({});
  favorites_.set_model(favorite_names_);
  platform::gtk::BlankWhenNothingChosen(favorites_);
  favorites_.property_selected().signal_changed().connect([this] {
    if (refreshing_favorites_) return;
    const guint selected = favorites_.get_selected();
    platform::LogDebug("app", "favourite " + std::to_string(static_cast<int>(selected)) + " chosen");
    main_->Favorites_SelectionChanged(selected == GTK_INVALID_LIST_POSITION ? -1 : static_cast<std::int32_t>(selected));
  });
  menu_actions_->add_action("ai-settings", [this] { main_->AiSettings_Click(); });
  menu_->append("AI设置", "main.ai-settings");
  window_->insert_action_group("main", menu_actions_);
  menu_button_.set_menu_model(menu_);

  WatchModel();
}

void GtkMainWindow::WatchModel() {
  if (auto watched = watched_model_.lock(); watched && watched == tool_.mdWiewMode) return;
  watched_model_ = tool_.mdWiewMode;
  model_watch_ = tool_.mdWiewMode->OnPropertyChanged([this](const std::string& name) {
    if (name == "MsgC" || name.empty()) RefreshMainTexts();
    if (name == "SCItems" || name.empty()) WatchFavorites();
  });
  WatchFavorites();
  RefreshMainTexts();
}

void GtkMainWindow::WatchFavorites() {
  favorites_watch_.Disconnect();
  if (auto sc = tool_.mdWiewMode->SCItems()) {
    favorites_watch_ = sc->OnVectorChanged([this](VectorChange, std::size_t) { RefreshFavorites(); });
  }
  RefreshFavorites();
}

void GtkMainWindow::RefreshMainTexts() {
  unread_.set_text(tool_.mdWiewMode->MsgC());
  platform::LogDebug("app", "unread text: " + unread_.get_text().raw());
}

void GtkMainWindow::RefreshFavorites() {
  refreshing_favorites_ = true;
  std::vector<Glib::ustring> names;
  if (auto sc = tool_.mdWiewMode->SCItems()) {
    for (const auto& f : *sc) names.emplace_back(f->Name().empty() ? f->Name2().substr(0, 24) : f->Name().str());
  }
  favorite_names_->splice(0, favorite_names_->get_n_items(), names);
  favorites_.set_selected(GTK_INVALID_LIST_POSITION);
  refreshing_favorites_ = false;
}

Gtk::Widget* GtkMainWindow::MakeTabHeader(const EdgeControlModelPtr& profile) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* marker = Gtk::make_managed<Gtk::DrawingArea>();
  marker->set_content_width(10);
  marker->set_content_height(10);
  marker->set_valign(Gtk::Align::CENTER);
  marker->set_tooltip_text("标为已读");
  std::weak_ptr<EdgeControlModel> weak = profile;
  marker->set_draw_func([weak](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    auto p = weak.lock();
    if (!p || p->MColor().A == 0) return;
    const Color c = p->MColor();
    cr->set_source_rgba(c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
    cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
    cr->fill();
  });
  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this, weak](int, double, double) {
    if (auto p = weak.lock()) main_->TabMarker_Tapped(p->Index());
  });
  box->add_controller(click);
  auto* title = Gtk::make_managed<Gtk::Label>(profile->Title().str());
  auto* badge = Gtk::make_managed<Gtk::Label>();
  badge->add_css_class("unread-badge");
  box->append(*marker);
  box->append(*title);
  box->append(*badge);
  auto refresh = [weak, marker, title, badge] {
    auto p = weak.lock();
    if (!p) return;
    title->set_text(p->Title().str());
    badge->set_text(p->MsgC() > 0 ? "(" + std::to_string(p->MsgC()) + ")" : "");
    marker->set_tooltip_text(p->MColor().A ? "标为已读 " + Hex(p->MColor()) : "标为已读");
    marker->queue_draw();
  };
  refresh();
  header_watches_.emplace_back(profile->OnPropertyChanged([refresh](const std::string& name) {
    if (name == "Title" || name == "MsgC" || name == "MColor" || name.empty()) refresh();
  }));
  return box;
}

void GtkMainWindow::Rebuild() {
  header_watches_.clear();
  switching_page_ = true;
  while (tabs_.get_n_pages() > 0) tabs_.remove_page(-1);
  while (auto* child = grid_.get_child_at_index(0)) {
    if (auto* cell = dynamic_cast<Gtk::ScrolledWindow*>(child->get_child())) cell->unset_child();
    grid_.remove(*child);
  }
  switching_page_ = false;
  for (auto* view : views_) delete view;
  views_.clear();
  if (!main_) return;

  const bool grid = main_->Layout() == MainLayout::Grid;
  tabs_.set_visible(!grid);
  grid_scroll_.set_visible(grid);
  layout_button_.set_label(grid ? "单屏显示" : "多屏显示");
  switching_page_ = true;
  for (const auto& control : main_->Controls()) {
    auto profile = control->Profile();
    if (!profile) continue;
    auto* view = new EdgeControlView(*tool_.services.dispatcher, control, grid ? kGridZoom : 1.0);
    views_.push_back(view);
    if (grid) {
      // Each cell is the profile's tile size; the page inside is drawn scaled down.
      // A scrolled cell that reports no natural size of its own, so the page's size never
      // widens it past the tile size.
      auto* cell = Gtk::make_managed<Gtk::ScrolledWindow>();
      cell->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::NEVER);
      cell->set_propagate_natural_width(false);
      cell->set_propagate_natural_height(false);
      cell->set_size_request(std::max(1, profile->Cwidth()), std::max(1, profile->Cheight()));
      cell->set_hexpand(false);  // set, so the address box's wish to grow stops here
      cell->set_vexpand(false);
      cell->set_halign(Gtk::Align::START);
      cell->set_valign(Gtk::Align::START);
      cell->set_child(*view);
      grid_.append(*cell);
    } else {
      tabs_.append_page(*view, *MakeTabHeader(profile));
    }
  }
  if (!grid && tabs_.get_n_pages() > 0) tabs_.set_current_page(static_cast<int>(main_->SelectedTab()));
  switching_page_ = false;
}

Shezhi& GtkMainWindow::CreateSettings() {
  if (!settings_view_) {
    settings_view_ = std::make_unique<platform::gtk::ShezhiView>(tool_, sound_, shell_, autostart_);
    settings_view_->window().set_transient_for(*window_);
  }
  return settings_view_->settings();
}

ShezTitle& GtkMainWindow::CreateToast() {
  if (!toast_view_) toast_view_ = std::make_unique<platform::gtk::ShezTitleView>(tool_);
  return toast_view_->toast();
}

SCwin* GtkMainWindow::CreateFavorites() {
  if (!favorites_view_) {
    favorites_view_ = std::make_unique<platform::gtk::SCwinView>(tool_, clipboard_);
    favorites_view_->window().set_transient_for(*window_);
  }
  return &favorites_view_->scwin();
}

CKwin* GtkMainWindow::CookieWindow(bool make) {
  if (!cookie_view_ && make) {
    cookie_view_ = std::make_unique<platform::gtk::CKwinView>(tool_);
    cookie_view_->ckwin().select_tab = [this](std::int32_t tab) {
      if (tab >= 0 && tab < tabs_.get_n_pages()) tabs_.set_current_page(tab);
    };
  }
  return cookie_view_ ? &cookie_view_->ckwin() : nullptr;
}

void GtkMainWindow::ActivateSettings() {
  if (settings_view_) settings_view_->host().Activate();
}

void GtkMainWindow::CreateManager() {
  if (manager_view_) return;
  WindowEHooks hooks;
  hooks.select_tab = [this](std::int32_t tab) {
    if (tab >= 0 && main_) main_->SelectTab(static_cast<std::size_t>(tab));
  };
  hooks.make_cookie_window = [this] { CookieWindow(true); };
  hooks.show_cookie_window = [this](std::int32_t profile) {
    if (main_) main_->ShowCookieWindow(profile);
  };
  hooks.show_script_editor = [this](std::int32_t profile) {
    if (!tool_.ZdhWindow) return;
    tool_.ZdhWindow->MyProperty(profile);
    tool_.ZdhWindow->Show();
  };
  // The exit sequence closes the cookie window for good (MainWindow::ExitApp).
  hooks.make_notice_view = [this] {
    notice_page_->Start(tool_.GetExeDir() + "/notice", manager_view_->NoticeSlot(), manager_view_->manager());
  };
  notice_page_ = std::make_unique<NoticePage>(*tool_.services.dispatcher, launcher_);
  manager_view_ = std::make_unique<platform::gtk::WindowEView>(tool_, shell_, std::move(hooks));
  manager_view_->window().set_transient_for(*window_);
}

void GtkMainWindow::CloseManager() {
  if (manager_view_) manager_view_->manager().CloseWindow(true);
  if (notice_page_) notice_page_->Close();
}

void GtkMainWindow::CloseToast() {
  if (toast_view_) toast_view_->host().Close();
}

std::shared_ptr<ZDHWindow> GtkMainWindow::CreateScriptSets() {
  if (!script_sets_view_) script_sets_view_ = std::make_unique<platform::gtk::ZDHWindowView>(tool_);
  return script_sets_view_->SharedEditor();
}

AiWindow* GtkMainWindow::CreateAiSettings() {
  if (!ai_settings_view_) ai_settings_view_ = std::make_unique<platform::gtk::AiWindowView>(tool_);
  return &ai_settings_view_->settings();
}

AIWindowM* GtkMainWindow::CreateAiWindow() {
  if (!ai_window_view_) ai_window_view_ = std::make_unique<platform::gtk::AIWindowMView>(tool_, launcher_);
  return &ai_window_view_->ai_window();
}

void GtkMainWindow::ActivateAiWindow() {
  if (ai_window_view_) ai_window_view_->host().Activate();
}

}  // namespace ZorvWeb::gtkapp

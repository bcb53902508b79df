#include "platform/gtk/shezhi_view.h"

#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

// One name serves as widget id, property name and accessor, so all three must match.
// ZORV_BIND(Switch, Dssx) calls BindSwitch("Dssx", ...), reading with Dssx() and writing with
// Dssx(v).
#define ZORV_BIND(kind, name)                                          \
  Bind##kind(#name, [this] { return tool_.mdWiewMode->name(); },      \
             [this](auto v) { tool_.mdWiewMode->name(std::move(v)); })

ShezhiView::ShezhiView(Tool& tool, Sound& sound, Shell& shell, Autostart& autostart)
    : BuiltWindow("/zorvweb/windows/shezhi.ui"),
      tool_(tool) {
  settings_ = std::make_unique<Shezhi>(tool, host(), sound, shell, autostart);

  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("test-sound", [this] { settings_->TestSound_Click(); });
  actions_->add_action("open-folder", [this] { settings_->OpenImageFolder_Click(); });
  actions_->add_action("help", [this] { settings_->Help_Click(); });
  window().insert_action_group("settings", actions_);

  ZORV_BIND(Switch, Dssx);
  ZORV_BIND(Number, Dssxc);
  ZORV_BIND(Switch, Dscl);
  ZORV_BIND(Number, Dscls);
  ZORV_BIND(Number, Dsclf);
  ZORV_BIND(Switch, Syts);
  ZORV_BIND(Text, Sytss);
  ZORV_BIND(Switch, Tcxx);
  ZORV_BIND(Switch, Sygball);
  ZORV_BIND(Switch, Kjqd);

  // Start with the system also follows the user's flips of its switch.
  auto* kjqd = Get<Gtk::Switch>("Kjqd");
  kjqd->property_active().signal_changed().connect([this, kjqd] {
    if (refreshing_) return;
    if (kjqd->get_active()) {
      settings_->Kjqd_Checked();
    } else {
      settings_->Kjqd_Unchecked();
    }
  });
  // Centring is for this run only: off at every start, not in the model.
  auto* center = Get<Gtk::Switch>("center");
  center->set_active(false);
  tool_.CenterWindows = false;
  center->property_active().signal_changed().connect([this, center] {
    if (center->get_active()) {
      settings_->Center_Checked();
    } else {
      settings_->Center_Unchecked();
    }
  });

  settings_->versions_changed = [this] {
    Get<Gtk::Label>("version")->set_text(settings_->VersionText());
    Get<Gtk::Label>("latest_version")->set_text(settings_->LatestVersionText());
  };

  model_watch_ = tool_.mdWiewMode->OnPropertyChanged([this](const std::string& name) { Refresh(name); });
  for (auto& [name, refresh] : refreshers_) refresh();
  settings_->BindingsStarted();
}

#undef ZORV_BIND

ShezhiView::~ShezhiView() {
  model_watch_.Disconnect();
  settings_.reset();
}

// A property without a bound widget matches nothing and is ignored.
void ShezhiView::Refresh(const std::string& property) {
  for (auto& [name, refresh] : refreshers_) {
    if (name == property) refresh();
  }
}

void ShezhiView::BindSwitch(const char* id, std::function<bool()> get, std::function<void(bool)> set) {
  auto* w = Get<Gtk::Switch>(id);
  refreshers_.emplace_back(id, [this, w, get] {
    refreshing_ = true;
    w->set_active(get());
    refreshing_ = false;
  });
  // The signal fires inside set_active, so the flag is still true then and only the user's flips
  // reach the model.
  w->property_active().signal_changed().connect([this, w, set] {
    if (!refreshing_) set(w->get_active());
  });
}

void ShezhiView::BindNumber(const char* id, std::function<std::int32_t()> get, std::function<void(std::int32_t)> set) {
  auto* w = Get<Gtk::SpinButton>(id);
  auto refresh = [this, w, get] {
    refreshing_ = true;
    w->set_value(get());
    refreshing_ = false;
  };
  refreshers_.emplace_back(id, refresh);
  // The spin button commits a typed number when it is entered or left; one the model keeps
  // out (a period under ten) shows the stored value again.
  w->signal_value_changed().connect([this, w, set, refresh] {
    if (refreshing_) return;
    set(static_cast<std::int32_t>(w->get_value_as_int()));
    // Reads back every time, because a refused value may raise no property change: if 5 is refused
    // over a stored 30, the button returns to 30.
    refresh();
  });
}

// Text is committed on Enter or when focus leaves, not per keystroke. Doing both sends the same
// text twice, so the setter must accept repeats.
void ShezhiView::BindText(const char* id, std::function<std::string()> get, std::function<void(std::string)> set) {
  auto* w = Get<Gtk::Entry>(id);
  refreshers_.emplace_back(id, [this, w, get] {
    refreshing_ = true;
    w->set_text(get());
    refreshing_ = false;
  });
  auto commit = [this, w, set] {
    if (!refreshing_) set(w->get_text());
  };
  w->signal_activate().connect(commit);
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_leave().connect(commit);
  w->add_controller(focus);
}

}  // namespace ZorvWeb::platform::gtk

#include "app/gtk/edge_control_view.h"

#include "model/dwiew_mode.h"
#include "platform/gtk/window_resources.h"

namespace ZorvWeb::gtkapp {

using platform::gtk::BuiltWidget;

EdgeControlView::EdgeControlView(platform::Dispatcher& dispatcher, EdgeControlPtr control, double page_zoom)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 2),
      dispatcher_(dispatcher),
      control_(std::move(control)),
      profile_(control_->Profile()),
      page_zoom_(page_zoom),
      builder_(platform::gtk::WindowMarkup("edge_control.ui")),
      bar_(BuiltWidget<Gtk::Box>(builder_, "bar")),
      extra_(BuiltWidget<Gtk::Box>(builder_, "extra")),
      url_(BuiltWidget<Gtk::Entry>(builder_, "url")),
      title_(BuiltWidget<Gtk::Entry>(builder_, "title")),
      badge_(BuiltWidget<Gtk::Label>(builder_, "badge")),
      host_(BuiltWidget<Gtk::Box>(builder_, "host")) {
  add_css_class("edge-control");
  append(bar_);
  append(extra_);
  append(host_);

  BindButton("back", [this] { control_->BackButton_Click(); });
  BindButton("forward", [this] { control_->ForwardButton_Click(); });
  BindButton("restart", [this] { control_->RestartBrowser(); });
  auto badge_click = Gtk::GestureClick::create();
  badge_click->signal_released().connect([this](int, double, double) { control_->MsgBadge_Tapped(); });
  badge_.add_controller(badge_click);

  BindToggle("IsT", &EdgeControlModel::IsT, &EdgeControlModel::IsT, {});
  BindToggle("IsAicl", &EdgeControlModel::IsAicl, &EdgeControlModel::IsAicl, {});
  BindToggle("IsAifh", &EdgeControlModel::IsAifh, &EdgeControlModel::IsAifh, [this](bool on) {
    on ? control_->AiShipToggle_Checked() : control_->AiShipToggle_Unchecked();
  });
  BindToggle("IsAi", &EdgeControlModel::IsAi, &EdgeControlModel::IsAi, [this](bool on) {
    on ? control_->AiReplyToggle_Checked() : control_->AiReplyToggle_Unchecked();
  });
  collect_ = &BindButton("collect", [this] { control_->Button_Click_5(); });
  BindButton("custom_task", [this] { control_->mycaijisp_Click(); });
  BindButton("favorites", [this] { control_->ShowFavorites(); });

  // The address box writes the profile's Url on every change; Enter opens it.
  url_.signal_changed().connect([this] {
    if (!refreshing_ && profile_) profile_->Url(url_.get_text().raw());
  });
  url_.signal_activate().connect([this] { control_->UrlBox_KeyDown(EdgeControl::kEnterKey); });
  title_.signal_changed().connect([this] {
    if (!refreshing_ && profile_) profile_->Title(title_.get_text().raw());
  });
  refreshers_.push_back([this] {
    if (!profile_) return;
    if (url_.get_text().raw() != profile_->Url()) url_.set_text(profile_->Url().str());
    if (title_.get_text().raw() != profile_->Title()) title_.set_text(profile_->Title().str());
    badge_.set_text(profile_->MsgC() > 0 ? std::to_string(profile_->MsgC()) : "");
    badge_.set_visible(profile_->MsgC() > 0);
  });
  refreshers_.push_back([this] { collect_->set_label(control_->CollectButtonContent()); });
  refreshers_.push_back([this] {
    if (auto vm = control_->mdWiewMode()) extra_.set_visible(!vm->IStb());
  });

  if (profile_) profile_watch_ = profile_->OnPropertyChanged([this](const std::string& n) { Refresh(n); });
  control_watch_ = control_->OnPropertyChanged([this](const std::string& n) { Refresh(n); });
  if (auto vm = control_->mdWiewMode()) {
    model_watch_ = vm->OnPropertyChanged([this](const std::string& n) {
      if (n == "IStb" || n.empty()) Refresh(n);
    });
  }
  browser_token_ = control_->BrowserChanged().Add([this] { BrowserChanged(); });
  Refresh({});
  BrowserChanged();
}

EdgeControlView::~EdgeControlView() {
  control_->BrowserChanged().Remove(browser_token_);
  popups_.reset();
  if (page_) host_.remove(*page_);
  delete page_;
}

Gtk::Button& EdgeControlView::BindButton(const char* id, std::function<void()> click) {
  auto& button = BuiltWidget<Gtk::Button>(builder_, id);
  button.signal_clicked().connect(std::move(click));
  return button;
}

void EdgeControlView::BindToggle(const char* id, bool (EdgeControlModel::*get)() const,
                                 void (EdgeControlModel::*set)(bool), std::function<void(bool)> after) {
  auto* toggle = &BuiltWidget<Gtk::ToggleButton>(builder_, id);
  toggle->signal_toggled().connect([this, toggle, get, set, after] {
    if (refreshing_ || !profile_) return;
    const bool on = toggle->get_active();
    if ((profile_.get()->*get)() == on) return;
    (profile_.get()->*set)(on);
    if (after) after(on);
  });
  refreshers_.push_back([this, toggle, get] {
    if (profile_ && toggle->get_active() != (profile_.get()->*get)()) toggle->set_active((profile_.get()->*get)());
  });
}

void EdgeControlView::Refresh(const std::string&) {
  if (refreshing_) return;
  refreshing_ = true;
  for (auto& refresh : refreshers_) refresh();
  refreshing_ = false;
}

void EdgeControlView::BrowserChanged() {
  const auto& view = control_->Browser();
  if (page_ && page_->View() == view) return;
  popups_.reset();
  if (page_) {
    host_.remove(*page_);
    delete page_;
    page_ = nullptr;
  }
  if (!view || !view->Surface()) return;
  page_ = new platform::gtk::GtkWebViewWidget(dispatcher_, view);
  page_->set_expand(true);
  if (page_zoom_ > 0 && page_zoom_ != 1.0) page_->SetZoom(page_zoom_);
  host_.append(*page_);
  popups_ = std::make_unique<platform::gtk::GtkPopupWindows>(dispatcher_, view, *page_);
}

}  // namespace ZorvWeb::gtkapp

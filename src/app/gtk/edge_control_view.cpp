#include "app/gtk/edge_control_view.h"

#include "model/dwiew_mode.h"

namespace ZorvWeb::gtkapp {

EdgeControlView::EdgeControlView(platform::Dispatcher& dispatcher, EdgeControlPtr control, double page_zoom)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 2),
      dispatcher_(dispatcher),
      control_(std::move(control)),
      profile_(control_->Profile()),
      page_zoom_(page_zoom) {
  add_css_class("edge-control");
  append(bar_);
  append(extra_);
  append(host_);
  host_.set_expand(true);

  AddButton(bar_, "◀", [this] { control_->BackButton_Click(); }).set_tooltip_text("后退");
  AddButton(bar_, "▶", [this] { control_->ForwardButton_Click(); }).set_tooltip_text("前进");
  AddButton(bar_, "⟳", [this] { control_->RestartBrowser(); }).set_tooltip_text("重启浏览器");
  url_.set_hexpand(true);
  url_.set_width_chars(8);  // a grid cell is narrow; in a tab the box grows to the width
  url_.set_placeholder_text("网址");
  bar_.append(url_);
  badge_.add_css_class("unread-badge");
  auto badge_click = Gtk::GestureClick::create();
  badge_click->signal_released().connect([this](int, double, double) { control_->MsgBadge_Tapped(); });
  badge_.add_controller(badge_click);
  bar_.append(badge_);

  title_.set_width_chars(12);
  title_.set_placeholder_text("标题");
  extra_.append(title_);
  AddToggle(extra_, "新窗口", &EdgeControlModel::IsT, &EdgeControlModel::IsT, {});
  AddToggle(extra_, "每日任务", &EdgeControlModel::IsAicl, &EdgeControlModel::IsAicl, {});
  AddToggle(extra_, "AI发货", &EdgeControlModel::IsAifh, &EdgeControlModel::IsAifh, [this](bool on) {
    on ? control_->AiShipToggle_Checked() : control_->AiShipToggle_Unchecked();
  });
  AddToggle(extra_, "AI回复", &EdgeControlModel::IsAi, &EdgeControlModel::IsAi, [this](bool on) {
    on ? control_->AiReplyToggle_Checked() : control_->AiReplyToggle_Unchecked();
  });
  collect_ = &AddButton(extra_, control_->CollectButtonContent().c_str(), [this] { control_->Button_Click_5(); });
  AddButton(extra_, "自定义任务", [this] { control_->mycaijisp_Click(); });
  AddButton(extra_, "收藏", [this] { control_->ShowFavorites(); });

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
  if (page_) host_.remove(*page_);
  delete page_;
}

Gtk::Button& EdgeControlView::AddButton(Gtk::Box& row, const char* label, std::function<void()> click) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->signal_clicked().connect(std::move(click));
  row.append(*button);
  return *button;
}

Gtk::ToggleButton& EdgeControlView::AddToggle(Gtk::Box& row, const char* label, bool (EdgeControlModel::*get)() const,
                                              void (EdgeControlModel::*set)(bool), std::function<void(bool)> after) {
  auto* toggle = Gtk::make_managed<Gtk::ToggleButton>(label);
  row.append(*toggle);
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
  return *toggle;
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
}

}  // namespace ZorvWeb::gtkapp

#include "platform/gtk/zdh_window_view.h"

#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

namespace {

#define ZORV_FIELD(name) \
  Field { #name, [](const Jctext& s) { return s.name(); }, [](Jctext& s, std::string v) { s.name(std::move(v)); } }

}  // namespace

ZDHWindowView::ZDHWindowView(Tool& tool)
    : BuiltWindow("/zorvweb/windows/zdh_window.ui"),
      tool_(tool) {
  editor_ = std::make_shared<ZDHWindow>(tool, host());
  editor_->commit_edits = [this] { CommitFields(); };

  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("save", [this] { editor_->Save_Click(); });
  const auto name_type = Glib::VariantType("s");
  auto name_of = [](const Glib::VariantBase& v) {
    return std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get());
  };
  actions_->add_action_with_parameter("select", name_type,
                                      [this, name_of](const Glib::VariantBase& v) { editor_->Select_Click(name_of(v)); });
  actions_->add_action_with_parameter("delete", name_type,
                                      [this, name_of](const Glib::VariantBase& v) { editor_->Delete_Click(name_of(v)); });
  window().insert_action_group("zdh", actions_);

  fields_ = {ZORV_FIELD(JSName), ZORV_FIELD(JSall),  ZORV_FIELD(JSall1), ZORV_FIELD(JSall2),
             ZORV_FIELD(JSall4), ZORV_FIELD(JSall3), ZORV_FIELD(JSall5)};
  for (const Field& field : fields_) {
    auto* widget = Get<Gtk::Widget>(field.id.c_str());
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_leave().connect([this, &field] {
      if (refreshing_) return;
      field.set(*tool_.mdWiewMode->Jctexto(), FieldText(field.id));
    });
    widget->add_controller(focus);
  }
  Get<Gtk::Entry>("JSName")->signal_activate().connect([this] {
    tool_.mdWiewMode->Jctexto()->JSName(FieldText("JSName"));
  });

  model_watch_ = tool_.mdWiewMode->OnPropertyChanged([this](const std::string& name) {
    if (name == "Jctexto") WatchEdited();
    if (name == "JctextItems") RebuildList();
  });
  WatchEdited();
  RebuildList();
}

#undef ZORV_FIELD

ZDHWindowView::~ZDHWindowView() {
  rebuild_.disconnect();
  model_watch_.Disconnect();
  edited_watch_.Disconnect();
  list_watch_.Disconnect();
  if (tool_.ZdhWindow == editor_) tool_.ZdhWindow.reset();  // its host goes with this view
  editor_.reset();
}

std::string ZDHWindowView::FieldText(const std::string& id) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(Get<Gtk::Widget>(id.c_str()))) return entry->get_text();
  return Get<Gtk::TextView>(id.c_str())->get_buffer()->get_text();
}

void ZDHWindowView::SetFieldText(const std::string& id, const std::string& text) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(Get<Gtk::Widget>(id.c_str()))) {
    entry->set_text(text);
  } else {
    Get<Gtk::TextView>(id.c_str())->get_buffer()->set_text(text);
  }
}

void ZDHWindowView::WatchEdited() {
  edited_watch_ = tool_.mdWiewMode->Jctexto()->OnPropertyChanged([this](const std::string&) { RefreshFields(); });
  RefreshFields();
}

void ZDHWindowView::RefreshFields() {
  const Jctext& edited = *tool_.mdWiewMode->Jctexto();
  refreshing_ = true;
  for (const Field& field : fields_) {
    // Unchanged text is left alone, so the cursor stays where the user put it.
    if (const std::string text = field.get(edited); FieldText(field.id) != text) SetFieldText(field.id, text);
  }
  refreshing_ = false;
}

void ZDHWindowView::CommitFields() {
  // Every text is taken before any is set: each set refreshes the fields from the model.
  std::vector<std::string> texts;
  for (const Field& field : fields_) texts.push_back(FieldText(field.id));
  Jctext& edited = *tool_.mdWiewMode->Jctexto();
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i].set(edited, std::move(texts[i]));
}

void ZDHWindowView::ScheduleRebuild() {
  // A delete comes from a row's own menu: the rows go once that menu is done with them.
  if (rebuild_.connected()) return;
  rebuild_ = Glib::signal_idle().connect([this] {
    RebuildList();
    return false;
  });
}

void ZDHWindowView::RebuildList() {
  rebuild_.disconnect();
  list_watch_ = tool_.mdWiewMode->JctextItems()->OnVectorChanged([this](VectorChange, std::size_t) { ScheduleRebuild(); });
  auto* list = Get<Gtk::ListBox>("sets");
  while (Gtk::Widget* row = list->get_first_child()) list->remove(*row);
  for (const auto& set : *tool_.mdWiewMode->JctextItems()) {
    const auto target = Glib::Variant<Glib::ustring>::create(set->JSName());
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* select = Gtk::make_managed<Gtk::Button>(set->JSName().empty() ? "（无名称）" : set->JSName());
    select->set_hexpand(true);
    select->set_has_frame(false);
    select->set_action_name("zdh.select");
    select->set_action_target_value(target);
    if (auto* label = dynamic_cast<Gtk::Label*>(select->get_child())) {
      label->set_xalign(0);
      label->set_ellipsize(Pango::EllipsizeMode::END);
    }
    auto menu = Gio::Menu::create();
    auto item = Gio::MenuItem::create("删除", "");
    item->set_action_and_target("zdh.delete", target);
    menu->append_item(item);
    auto* more = Gtk::make_managed<Gtk::MenuButton>();
    more->set_icon_name("view-more-symbolic");
    more->set_has_frame(false);
    more->set_menu_model(menu);
    row->append(*select);
    row->append(*more);
    list->append(*row);
  }
}

}  // namespace ZorvWeb::platform::gtk

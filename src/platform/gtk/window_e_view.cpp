#include "platform/gtk/window_e_view.h"

#include "platform/gtk/window_resources.h"
#include "platform/log.h"
#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

namespace {

// Commits an entry's text when it is entered or left.
void OnCommit(Gtk::Entry* entry, std::function<void()> commit) {
  entry->signal_activate().connect(commit);
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_leave().connect(commit);
  entry->add_controller(focus);
}

void SetText(Gtk::Entry* entry, const std::string& text) {
  if (std::string(entry->get_text()) != text) entry->set_text(text);
}

guint Position(const DlistHstringPtr& entry, std::size_t size) {
  if (!entry || entry->Index() < 0 || static_cast<std::size_t>(entry->Index()) >= size) return GTK_INVALID_LIST_POSITION;
  return static_cast<guint>(entry->Index());
}

// Shows a choice by its name. On the button the name takes `chars` characters, cut short when
// longer: every row's drop-down then has the same width and the later columns stay in line.
// In the list (chars 0) the whole name shows.
Glib::RefPtr<Gtk::ListItemFactory> ChoiceFactory(int chars) {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([chars](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    if (chars > 0) {
      label->set_ellipsize(Pango::EllipsizeMode::END);
      label->set_width_chars(chars);
      label->set_max_width_chars(chars);
    }
    item->set_child(*label);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
    const auto name = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    if (label) label->set_text(name ? name->get_string() : Glib::ustring());
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) label->set_text("");
  });
  return factory;
}

// The rows' drop-downs and how many characters of a choice each shows: time zones are long.
constexpr std::pair<const char*, int> kChoiceWidths[] = {{"Ck", 8}, {"Pt", 8}, {"Yy", 8}, {"Sq", 16}, {"DlT", 8}};

// With no choice a drop-down's button shows a page of its own instead of an item, which says
// "(None)": it is emptied.
void BlankNoChoice(Gtk::Widget& widget) {
  if (GTK_IS_STACK(widget.gobj())) {
    GtkWidget* empty = gtk_stack_get_child_by_name(GTK_STACK(widget.gobj()), "empty");
    if (empty && GTK_IS_LABEL(empty)) gtk_label_set_text(GTK_LABEL(empty), "");
  }
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) BlankNoChoice(*child);
}

// The boolean fields of a row, each shown by the check button of the same name.
struct Toggle {
  const char* id;
  bool (EdgeControlModel::*get)() const;
  void (EdgeControlModel::*set)(bool);
};
#define ZORV_TOGGLE(name) Toggle{#name, &EdgeControlModel::name, &EdgeControlModel::name}
const Toggle kToggles[] = {ZORV_TOGGLE(IsE),        ZORV_TOGGLE(IsUa), ZORV_TOGGLE(Issjzw), ZORV_TOGGLE(IsGpu),
                           ZORV_TOGGLE(IsLang),     ZORV_TOGGLE(IsTimeZone), ZORV_TOGGLE(IsWh), ZORV_TOGGLE(IsT),
                           ZORV_TOGGLE(Dl),         ZORV_TOGGLE(IsAi), ZORV_TOGGLE(IsAifh), ZORV_TOGGLE(IsAicl)};
#undef ZORV_TOGGLE

// The text fields of a row, each in the entry of the same name.
struct Text {
  const char* id;
  const CompactText& (EdgeControlModel::*get)() const;
  void (EdgeControlModel::*set)(CompactText);
};
#define ZORV_TEXT(name) Text{#name, &EdgeControlModel::name, &EdgeControlModel::name}
const Text kTexts[] = {ZORV_TEXT(DCCK), ZORV_TEXT(Ua), ZORV_TEXT(Dlid), ZORV_TEXT(Url), ZORV_TEXT(Title)};
#undef ZORV_TEXT

// The option lists of a row: the entry's Index is the selected position.
struct Choice {
  const char* id;
  VectorPtr<DlistHstring> (EdgeControlModel::*list)() const;
  const DlistHstringPtr& (EdgeControlModel::*get)() const;
  void (EdgeControlModel::*set)(const DlistHstringPtr&);
};
#define ZORV_CHOICE(name, items) Choice{#name, &EdgeControlModel::items, &EdgeControlModel::name, &EdgeControlModel::name}
const Choice kChoices[] = {ZORV_CHOICE(Pt, PTItems), ZORV_CHOICE(Yy, YYItems), ZORV_CHOICE(Sq, SQItems),
                           ZORV_CHOICE(DlT, DlTItems)};
#undef ZORV_CHOICE

}  // namespace

WindowEView::WindowEView(Tool& tool, Shell& shell, WindowEHooks hooks)
    : tool_(tool),
      builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource("/zorvweb/windows/window_e.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")) {
  host_ = std::make_unique<GtkWindowHost>(*window_);
  manager_ = std::make_unique<WindowE>(tool, *host_, shell, std::move(hooks));

  for (const auto& [id, chars] : kChoiceWidths) choice_buttons_.push_back(ChoiceFactory(chars));
  choice_list_ = ChoiceFactory(0);
  positions_ = Gtk::StringList::create({});
  factory_ = Gtk::SignalListItemFactory::create();
  factory_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { SetupRow(item); });
  factory_->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { BindRow(item); });
  factory_->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { UnbindRow(item); });
  factory_->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { TeardownRow(item); });
  auto* list = Get<Gtk::ListView>("rows");
  list->set_factory(factory_);
  list->set_model(Gtk::NoSelection::create(positions_));
  SyncRowCount();
  items_watch_ = tool_.mdWiewMode->Items()->OnVectorChanged([this](VectorChange, std::size_t) { SyncRowCount(); });

  BindPage();
}

WindowEView::~WindowEView() {
  items_watch_.Disconnect();
  sets_watch_.Disconnect();
  model_watch_.Disconnect();
  manager_.reset();
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
  rows_.clear();
}

void WindowEView::SyncRowCount() {
  // Every row is re-bound: after a removal the profiles below have moved up one position.
  const guint old_size = positions_->get_n_items();
  const std::size_t size = tool_.mdWiewMode->Items()->Size();
  std::vector<Glib::ustring> names;
  names.reserve(size);
  for (std::size_t i = 0; i < size; ++i) names.push_back(std::to_string(i));
  positions_->splice(0, old_size, names);
}

// ---- the page ----

void WindowEView::BindPage() {
  auto& m = *tool_.mdWiewMode;
  auto click = [this](const char* id, std::function<void()> action) {
    Get<Gtk::Button>(id)->signal_clicked().connect(std::move(action));
  };
  click("select_all", [this] { manager_->SelectAll_Click(); });
  click("apply", [this] { manager_->Apply_Click(); });
  click("export_model", [this] { manager_->ExportModel_Click(); });
  click("import_model", [this] { manager_->ImportModel_Click(); });
  click("fetch_proxies", [this] { manager_->FetchProxies_Click(); });
  click("kill_forwarders", [this] { manager_->KillForwarders_Click(); });
  auto* kill = Get<Gtk::Button>("kill_forwarders");
  manager_->OnEndingForwardersChanged([this, kill, label = std::string(kill->get_label())] {
    const bool ending = manager_->EndingForwarders();
    kill->set_sensitive(!ending);
    kill->set_label(ending ? WindowE::kEndingForwarders : label);
  });
  click("clear_sets", [this] { manager_->ClearCookieSets_Click(); });
  click("import_sets", [this] { manager_->ImportCookieSets_Click(); });
  click("export_sets", [this] { manager_->ExportCookieSets_Click(); });
  click("remove_set", [this] {
    auto* row = Get<Gtk::ListBox>("cookie_sets")->get_selected_row();
    manager_->RemoveCookieSet_Click(row ? std::optional<std::size_t>(row->get_index()) : std::nullopt);
  });
  click("add_set", [this] {
    auto* name = Get<Gtk::Entry>("set_name");
    auto* text = Get<Gtk::Entry>("set_text");
    if (manager_->AddCookieSet_Click(name->get_text(), text->get_text())) {
      name->set_text("");
      text->set_text("");
    }
  });

  auto* source = Get<Gtk::Entry>("HttpSlist");
  OnCommit(source, [this, source] {
    if (!page_filling_) tool_.mdWiewMode->HttpSlist(source->get_text());
  });
  auto* timed = Get<Gtk::CheckButton>("Dssxip");
  timed->signal_toggled().connect([this, timed] {
    if (!page_filling_) tool_.mdWiewMode->Dssxip(timed->get_active());
  });
  BindInteger("Dssxipc", WindowE::IntegerBox::Dssxipc);
  BindInteger("Width", WindowE::IntegerBox::Width);
  BindInteger("Height", WindowE::IntegerBox::Height);
  BindInteger("Ccount", WindowE::IntegerBox::Ccount);

  model_watch_ = m.OnPropertyChanged([this](const std::string& name) { RefreshPage(name); });
  sets_watch_ = m.CKItems()->OnVectorChanged([this](VectorChange, std::size_t) { RefreshCookieSets(); });
  RefreshPage({});
  RefreshCookieSets();
}

void WindowEView::BindInteger(const char* id, WindowE::IntegerBox box) {
  auto* entry = Get<Gtk::Entry>(id);
  OnCommit(entry, [this, entry, box] {
    if (page_filling_) return;
    manager_->IntegerBox_Committed(box, entry->get_text());
    // Text that is no number, or a value the model keeps out, shows the stored value again.
    page_filling_ = true;
    SetText(entry, std::to_string(manager_->IntegerBoxValue(box)));
    page_filling_ = false;
  });
}

void WindowEView::RefreshPage(const std::string& property) {
  // Only the changed field, as in the rows.
  const auto wanted = [&property](std::string_view name) { return property.empty() || property == name; };
  page_filling_ = true;
  const auto& m = *tool_.mdWiewMode;
  if (wanted("HttpSlist")) SetText(Get<Gtk::Entry>("HttpSlist"), m.HttpSlist());
  if (wanted("Dssxip")) Get<Gtk::CheckButton>("Dssxip")->set_active(m.Dssxip());
  for (auto [id, box] : {std::pair{"Dssxipc", WindowE::IntegerBox::Dssxipc}, std::pair{"Width", WindowE::IntegerBox::Width},
                         std::pair{"Height", WindowE::IntegerBox::Height}, std::pair{"Ccount", WindowE::IntegerBox::Ccount}}) {
    if (wanted(id)) SetText(Get<Gtk::Entry>(id), std::to_string(manager_->IntegerBoxValue(box)));
  }
  page_filling_ = false;
}

void WindowEView::RefreshCookieSets() {
  // One list of names for every row: a row that scrolls into view only selects in it.
  cookie_set_names_ = ChoiceModel(tool_.mdWiewMode->CKItems());
  auto* list = Get<Gtk::ListBox>("cookie_sets");
  while (auto* child = list->get_row_at_index(0)) list->remove(*child);
  for (const auto& set : *tool_.mdWiewMode->CKItems()) {
    auto* label = Gtk::make_managed<Gtk::Label>(set->Name().str());
    label->set_xalign(0);
    list->append(*label);
  }
  // The rows' cookie-set choices follow the list.
  for (auto& [item, row] : rows_) FillRow(*row, "Ck");
}

Glib::RefPtr<Gtk::StringList> WindowEView::ChoiceModel(const VectorPtr<DlistHstring>& list) {
  std::vector<Glib::ustring> names;
  if (list) {
    for (const auto& entry : *list) names.push_back(entry->Name().str());
  }
  return Gtk::StringList::create(names);
}

// ---- the rows ----

void WindowEView::SetupRow(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto row = std::make_unique<Row>();
  row->builder = Gtk::Builder::create_from_resource("/zorvweb/windows/window_e_row.ui");
  item->set_child(*row->builder->get_widget<Gtk::Box>("row"));
  ConnectRow(*row);
  rows_[item.get()] = std::move(row);
}

void WindowEView::ConnectRow(Row& row) {
  Row* r = &row;
  auto& b = *row.builder;
  auto act = [this, r, &b](const char* id, void (WindowE::*handler)(std::int32_t)) {
    b.get_widget<Gtk::Button>(id)->signal_clicked().connect([this, r, handler] {
      if (r->profile) (manager_.get()->*handler)(r->position);
    });
  };
  act("clear_site", &WindowE::ClearSiteData_Click);
  act("clear_storage", &WindowE::ClearStorage_Click);
  act("cookie_window", &WindowE::CookieWindow_Click);
  act("apply_ck", &WindowE::ApplyCookieSet_Click);
  act("import_ck", &WindowE::ImportCookies_Click);
  act("export_ck", &WindowE::ExportCookies_Click);
  act("new_ua", &WindowE::NewUa_Click);
  act("new_fp", &WindowE::NewFingerprint_Click);
  act("restart_proxy", &WindowE::RestartProxy_Click);
  act("switch_ip", &WindowE::SwitchIp_Click);
  act("script_manager", &WindowE::ScriptManager_Click);
  auto more = [this, r, &b](const char* id, void (WindowE::*handler)(std::int32_t)) {
    b.get_widget<Gtk::Button>(id)->signal_clicked().connect([this, r, handler] {
      r->builder->get_widget<Gtk::Popover>("more_popover")->popdown();
      // Deleting and copying change the list and so the rows: after the click is over.
      const std::int32_t position = r->position;
      Glib::signal_idle().connect_once([this, handler, position] { (manager_.get()->*handler)(position); });
    });
  };
  more("delete", &WindowE::DeleteProfile_Click);
  more("copies", &WindowE::AddCopies_Click);
  more("open_folder", &WindowE::OpenFolder_Click);
  b.get_widget<Gtk::Popover>("scripts_popover")->signal_show().connect([this, r] { FillScriptMenu(*r); });

  for (const auto& t : kToggles) {
    auto* check = b.get_widget<Gtk::CheckButton>(t.id);
    check->signal_toggled().connect([r, check, set = t.set] {
      if (!r->filling && r->profile) ((*r->profile).*set)(check->get_active());
    });
  }
  for (const auto& t : kTexts) {
    auto* entry = b.get_widget<Gtk::Entry>(t.id);
    OnCommit(entry, [r, entry, get = t.get, set = t.set] {
      if (r->filling || !r->profile) return;
      const std::string text = entry->get_text();
      if (((*r->profile).*get)() != text) ((*r->profile).*set)(text);
    });
  }
  for (std::size_t i = 0; i < std::size(kChoiceWidths); ++i) {
    auto* drop = b.get_widget<Gtk::DropDown>(kChoiceWidths[i].first);
    drop->set_factory(choice_buttons_[i]);
    drop->set_list_factory(choice_list_);
    BlankNoChoice(*drop);
  }
  for (const auto& c : kChoices) {
    auto* drop = b.get_widget<Gtk::DropDown>(c.id);
    drop->property_selected().signal_changed().connect([r, drop, c] {
      if (r->filling || !r->profile) return;
      const auto list = ((*r->profile).*c.list)();
      const guint selected = drop->get_selected();
      if (!list || selected >= list->Size()) return;
      ((*r->profile).*c.set)(list->GetAt(selected));
    });
  }
  auto* ck = b.get_widget<Gtk::DropDown>("Ck");
  ck->property_selected().signal_changed().connect([this, r, ck] {
    if (r->filling || !r->profile) return;
    const auto& sets = *tool_.mdWiewMode->CKItems();
    const guint selected = ck->get_selected();
    if (selected < sets.Size()) r->profile->Ck(sets.GetAt(selected));
  });
}

void WindowEView::FillScriptMenu(Row& row) {
  auto* box = row.builder->get_widget<Gtk::Box>("scripts_box");
  while (auto* child = box->get_first_child()) box->remove(*child);
  const auto names = manager_->ScriptSetMenu();
  Row* r = &row;
  for (std::size_t p = 0; p < names.size(); ++p) {
    auto* item = Gtk::make_managed<Gtk::Button>(names[p]);
    item->set_has_frame(false);
    item->signal_clicked().connect([this, r, p] {
      r->builder->get_widget<Gtk::Popover>("scripts_popover")->popdown();
      if (r->profile) manager_->ScriptSetItem_Click(r->position, static_cast<std::int32_t>(p));
    });
    box->append(*item);
  }
}

void WindowEView::FillRow(Row& row, const std::string& property) {
  if (!row.profile) return;
  // Only the changed field: a box the user is typing in keeps its text while others change.
  const auto wanted = [&property](std::string_view name) { return property.empty() || property == name; };
  row.filling = true;
  auto& p = *row.profile;
  auto& b = *row.builder;
  if (wanted("Index") || wanted("IndexS")) b.get_widget<Gtk::Label>("IndexS")->set_text(std::to_string(p.IndexS()));
  for (const auto& t : kToggles) {
    if (wanted(t.id)) b.get_widget<Gtk::CheckButton>(t.id)->set_active((p.*t.get)());
  }
  for (const auto& t : kTexts) {
    if (wanted(t.id)) SetText(b.get_widget<Gtk::Entry>(t.id), (p.*t.get)());
  }
  for (const auto& c : kChoices) {
    if (!wanted(c.id)) continue;
    auto* drop = b.get_widget<Gtk::DropDown>(c.id);
    const auto list = (p.*c.list)();
    if (!drop->get_model()) drop->set_model(ChoiceModel(list));
    drop->set_selected(Position((p.*c.get)(), list ? list->Size() : 0));
  }
  if (wanted("Ck")) {
    const auto& sets = *tool_.mdWiewMode->CKItems();
    auto* ck = b.get_widget<Gtk::DropDown>("Ck");
    if (ck->get_model() != cookie_set_names_) ck->set_model(cookie_set_names_);
    const auto chosen = sets.IndexOf(p.Ck().get());
    ck->set_selected(chosen < 0 ? GTK_INVALID_LIST_POSITION : static_cast<guint>(chosen));
  }
  if (wanted("JSName")) {
    b.get_widget<Gtk::Label>("scripts_label")->set_text(p.JSName().str());
    b.get_widget<Gtk::MenuButton>("scripts")->set_tooltip_text("脚本组：" + p.JSName());
  }
  row.filling = false;
}

void WindowEView::BindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto it = rows_.find(item.get());
  if (it == rows_.end()) return;
  Row& row = *it->second;
  row.position = static_cast<std::int32_t>(item->get_position());
  const auto& items = *tool_.mdWiewMode->Items();
  if (row.position < 0 || static_cast<std::size_t>(row.position) >= items.Size()) return;
  row.profile = items.GetAt(static_cast<std::size_t>(row.position));
  Row* r = &row;
  row.watch = row.profile->OnPropertyChanged([this, r](const std::string& name) { FillRow(*r, name); });
  FillRow(row, {});
}

void WindowEView::UnbindRow(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto it = rows_.find(item.get());
  if (it == rows_.end()) return;
  Row& row = *it->second;
  // Text typed into a row that scrolls away is kept, as if the box had been left.
  if (row.profile && !row.filling) {
    for (const auto& t : kTexts) {
      const std::string text = row.builder->get_widget<Gtk::Entry>(t.id)->get_text();
      if (((*row.profile).*t.get)() != text) ((*row.profile).*t.set)(text);
    }
  }
  row.watch.Disconnect();
  row.profile.reset();
  row.position = -1;
}

void WindowEView::TeardownRow(const Glib::RefPtr<Gtk::ListItem>& item) { rows_.erase(item.get()); }

}  // namespace ZorvWeb::platform::gtk

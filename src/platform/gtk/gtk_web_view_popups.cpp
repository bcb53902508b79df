#include "platform/gtk/gtk_web_view_popups.h"

#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/gtk/gtk_web_view_widget.h"
#include "platform/json_fields.h"
#include "platform/log.h"

namespace ZorvWeb::platform::gtk {

namespace json = boost::json;

namespace {

// A JSON string also reads as a JavaScript string literal, so text can be placed inside an
// expression without ending it early: a"b becomes "a\"b".
std::string Quoted(const std::string& text) { return json::serialize(json::value(text)); }

// "YYYY-MM-DD" of a calendar day.
std::string IsoDate(const Glib::DateTime& d) {
  // The remainders bound each part to its width, so ten characters and the terminator fit; 7 March
  // 2024 gives "2024-03-07".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.get_year() % 10000, d.get_month() % 100,
                d.get_day_of_month() % 100);
  return buf;
}

std::string HexColour(const Gdk::RGBA& c) {
  // Clamped before scaling, so a channel out of range still gives a byte. A channel of 0.5 is
  // 127.5, rounded to 128 and written "80".
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.get_red()) & 0xFF, byte(c.get_green()) & 0xFF,
                byte(c.get_blue()) & 0xFF);
  return buf;
}

}  // namespace

GtkWebViewPopups::GtkWebViewPopups(GtkWebViewWidget& owner, Dispatcher& dispatcher)
    : owner_(owner), dispatcher_(dispatcher), alive_(std::make_shared<GtkWebViewPopups*>(this)) {
  auto view = owner_.View();
  actions_ = Gio::SimpleActionGroup::create();
  auto add = [this](const char* name, std::function<void()> fn) { actions_->add_action(name, fn); };
  add("back", [this] { owner_.View()->GoBack(); });
  add("forward", [this] { owner_.View()->GoForward(); });
  add("reload", [this] { owner_.View()->Reload(); });
  add("copy", [this] {
    if (!menu_selection_.empty()) owner_.get_clipboard()->set_text(menu_selection_);
  });
  add("paste", [this] {
    auto alive = alive_;
    owner_.get_clipboard()->read_text_async([alive](Glib::RefPtr<Gio::AsyncResult>& result) {
      auto* self = *alive;
      if (!self) return;
      try {
        auto text = self->owner_.get_clipboard()->read_text_finish(result);
        if (!text.empty() && self->owner_.View()->Surface()) self->owner_.View()->Surface()->InsertText(text.raw());
      } catch (const Glib::Error&) {
      }
    });
  });
  add("copy-link", [this] {
    if (!menu_link_.empty()) owner_.get_clipboard()->set_text(menu_link_);
  });
  add("save-image", [this] {
    if (menu_image_.empty() || !owner_.View() || !owner_.View()->Surface()) return;
    struct Run {
      static Task<void> Go(std::shared_ptr<WebView> view, std::shared_ptr<GtkWebViewPopups*> alive, std::string url) {
        // The bytes the page shows, saved as a download: the download notice takes over.
        auto saved = co_await view->Surface()->SaveResource(url);
        if (saved || !*alive) co_return;
        // Not among the page's resources (a data: address, say): a link with `download`.
        (*alive)->Apply("(() => { const a = document.createElement('a'); a.href = " + Quoted(url) +
                        "; a.download = ''; a.click(); return true; })()");
      }
    };
    Run::Go(owner_.View(), alive_, menu_image_).Detach();
  });
  owner_.insert_action_group("page", actions_);
  if (view) {
    auto alive = alive_;
    dialog_token_ = view->ScriptDialogOpening().Add([alive](const ScriptDialogOpeningArgs& args) {
      if (auto* self = *alive) {
        self->ShowDialog(args);
      } else {
        args.answer(AcceptedByDefault(args.kind), {});
      }
    });
    chooser_token_ = view->FileChooserOpening().Add([alive](const FileChooserOpeningArgs& args) {
      if (auto* self = *alive) self->ShowFileChooser(args);
    });
    download_token_ = view->DownloadChanged().Add([alive](const DownloadArgs& args) {
      if (auto* self = *alive) self->OnDownload(args);
    });
  }
}

GtkWebViewPopups::~GtkWebViewPopups() {
  *alive_ = nullptr;
  if (owner_.gobj() && GTK_IS_WIDGET(owner_.gobj())) owner_.insert_action_group("page", Glib::RefPtr<Gio::ActionGroup>());
  if (auto view = owner_.View()) {
    view->ScriptDialogOpening().Remove(dialog_token_);
    view->FileChooserOpening().Remove(chooser_token_);
    view->DownloadChanged().Remove(download_token_);
  }
  if (chooser_) chooser_->hide();
  if (notice_) {
    notice_->unparent();
    delete notice_;
  }
  ClosePopover();
  // A page must never wait for a dialog nobody can answer any more.
  if (dialog_answer_) {
    auto answer = std::move(dialog_answer_);
    answer(false, {});
  }
  CloseDialog();
}

Gdk::Rectangle GtkWebViewPopups::ToWidget(const json::object& box) const {
  return Gdk::Rectangle(static_cast<int>(owner_.ToWidget(JsonNumber(box, "x"))), static_cast<int>(owner_.ToWidget(JsonNumber(box, "y"))),
                        std::max(1, static_cast<int>(owner_.ToWidget(JsonNumber(box, "w")))),
                        std::max(1, static_cast<int>(owner_.ToWidget(JsonNumber(box, "h")))));
}

// GTK leaves it to a widget that carries popovers to have them placed again when its own size is
// allocated; this does it for both.
void GtkWebViewPopups::Present() {
  if (popover_) popover_->present();
  if (notice_) notice_->present();
}

// Answers with the local paths picked. Any response but ACCEPT answers with an empty list.
void GtkWebViewPopups::ShowFileChooser(const FileChooserOpeningArgs& args) {
  if (chooser_) chooser_->hide();
  auto action = args.mode == FileChooserMode::Folder ? Gtk::FileChooser::Action::SELECT_FOLDER
                                                     : Gtk::FileChooser::Action::OPEN;
  auto chooser = Gtk::FileChooserNative::create("", action, "", "");
  chooser->set_select_multiple(args.mode == FileChooserMode::OpenMultiple);
  if (auto* root = dynamic_cast<Gtk::Window*>(owner_.get_root())) chooser->set_transient_for(*root);
  chooser->set_modal(true);
  auto answer = args.answer;
  auto alive = alive_;
  // The handler holds a plain pointer, because a counted one would make the chooser keep itself
  // alive. `chooser_` is the owner until the posted reset.
  auto* raw = chooser.get();
  chooser->signal_response().connect([alive, raw, answer](int response) {
    std::vector<std::string> paths;
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      // The list holds GFile implementations gtkmm cannot wrap generically.
      GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(raw->gobj()));
      for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
        auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
        // A file with no local path, such as one on a remote mount, can give null here and is left
        // out.
        if (char* path = file ? g_file_get_path(file) : nullptr) {
          paths.emplace_back(path);
          g_free(path);
        }
        if (file) g_object_unref(file);
      }
      if (files) g_object_unref(files);
    }
    answer(std::move(paths));
    if (auto* self = *alive) {
      // Dropped after the signal returns: the chooser emits it.
      self->dispatcher_.Post([alive, raw] {
        // Compared first, because another chooser may have taken this place before the posted
        // function runs, and that one must stay.
        if (auto* s = *alive; s && s->chooser_.get() == raw) s->chooser_.reset();
      });
    }
  });
  chooser_ = chooser;
  chooser->show();
  opened_.Raise();
}

// Empty unless the notice is on show, so one that has timed out reads as none although the widget
// still exists.
std::string GtkWebViewPopups::DownloadNoticeText() const {
  return notice_ && notice_->get_visible() && notice_label_ ? notice_label_->get_text().raw() : std::string();
}

double GtkWebViewPopups::DownloadNoticeFraction() const { return notice_bar_ ? notice_bar_->get_fraction() : 0.0; }

void GtkWebViewPopups::OnDownload(const DownloadArgs& args) {
  if (!notice_) {
    // A notice at the bottom of the tab that does not take the keyboard from the page.
    notice_ = new Gtk::Popover();
    notice_->set_parent(owner_);
    notice_->set_autohide(false);
    notice_->set_has_arrow(false);
    notice_->set_position(Gtk::PositionType::TOP);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    notice_label_ = Gtk::make_managed<Gtk::Label>();
    notice_label_->set_xalign(0);
    notice_bar_ = Gtk::make_managed<Gtk::ProgressBar>();
    column->append(*notice_label_);
    column->append(*notice_bar_);
    notice_->set_child(*column);
  }
  notice_->set_pointing_to(Gdk::Rectangle(8, std::max(0, owner_.get_height() - 8), 1, 1));
  double fraction = args.total_bytes > 0 ? std::clamp(args.received_bytes / args.total_bytes, 0.0, 1.0) : 0.0;
  std::string text;
  switch (args.state) {
    case DownloadState::InProgress:
      text = "正在下载 " + args.file_name;
      if (args.total_bytes > 0) text += " (" + std::to_string(static_cast<int>(fraction * 100)) + " %)";
      break;
    case DownloadState::Completed:
      fraction = 1.0;
      text = "已保存 " + (args.path.empty() ? args.file_name : std::filesystem::path(args.path).filename().string());
      break;
    case DownloadState::Canceled:
      text = "下载已取消：" + args.file_name;
      break;
  }
  notice_label_->set_text(text);
  notice_bar_->set_fraction(fraction);
  notice_->popup();
  unsigned generation = ++notice_generation_;
  if (args.state != DownloadState::InProgress) {
    auto alive = alive_;
    dispatcher_.PostAfter(std::chrono::seconds(6), [alive, generation] {
      auto* self = *alive;
      if (self && self->notice_ && generation == self->notice_generation_) self->notice_->popdown();
    });
  }
}

// The members are cleared before the widget goes, so a closed signal sent during the teardown no
// longer matches `popover_` and posts nothing. The list is a child of the popover, so its pointer
// must go too. A popover attached with set_parent has to be unparented before it is deleted.
void GtkWebViewPopups::ClosePopover() {
  if (!popover_) return;
  auto* p = popover_;
  popover_ = nullptr;
  list_ = nullptr;
  p->unparent();
  delete p;
}

// Starts the expression in the page helper and returns without waiting. A failure is only logged,
// and without a view or surface the choice is dropped.
void GtkWebViewPopups::Apply(std::string expression) {
  auto view = owner_.View();
  if (!view || !view->Surface()) return;
  struct Run {
    // Both parameters are taken by value because the coroutine can still be running after Apply
    // has returned; its copy of the pointer keeps the view alive meanwhile.
    static Task<void> Go(std::shared_ptr<WebView> view, std::string expression) {
      auto done = co_await view->Surface()->EvaluateInPageHelper(std::move(expression));
      if (!done) LogWarning("webview", "the page did not take the choice: " + done.ErrorText());
    }
  };
  Run::Go(view, std::move(expression)).Detach();
}

void GtkWebViewPopups::OnHelperMessage(const std::string& type, const json::object& message) {
  if (type == "select") {
    ShowSelect(message);
  } else if (type == "value") {
    ShowValue(message);
  } else if (type == "datalist") {
    ShowDatalist(message);
  } else if (type == "menu") {
    ShowMenu(message);
  } else if (type == "copied") {
    owner_.get_clipboard()->set_text(JsonText(message, "text"));
  }
}

void GtkWebViewPopups::ShowList(const json::object& box, const std::vector<std::string>& labels,
                                const std::vector<bool>& enabled, int selected, std::function<void(int)> chosen) {
  auto* popover = NewPopover(ToWidget(box));
  popover->set_has_arrow(false);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(360);
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::BROWSE);
  list->set_activate_on_single_click(true);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    auto* label = Gtk::make_managed<Gtk::Label>(labels[i]);
    label->set_xalign(0);
    label->set_margin_start(8);
    label->set_margin_end(8);
    label->set_margin_top(3);
    label->set_margin_bottom(3);
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_child(*label);
    row->set_sensitive(i < enabled.size() ? enabled[i] : true);
    list->append(*row);
    if (static_cast<int>(i) == selected) list->select_row(*row);
  }
  auto width = std::max(120, static_cast<int>(owner_.ToWidget(JsonNumber(box, "w"))));
  scroller->set_size_request(width, -1);
  scroller->set_child(*list);
  popover->set_child(*scroller);
  auto alive = alive_;
  list->signal_row_activated().connect([alive, chosen](Gtk::ListBoxRow* row) {
    int index = row->get_index();
    chosen(index);
    if (auto* self = *alive) self->ClosePopoverLater();  // the list is part of what goes
  });
  list_ = list;
  Present(popover);
}

Gtk::Popover* GtkWebViewPopups::NewPopover(const Gdk::Rectangle& at) {
  ClosePopover();
  auto* popover = new Gtk::Popover();
  popover->set_parent(owner_);
  popover->set_position(Gtk::PositionType::BOTTOM);
  popover->set_pointing_to(at);
  return popover;
}

void GtkWebViewPopups::ClosePopoverLater() {
  // Closed after the signal that asked returns.
  auto alive = alive_;
  dispatcher_.Post([alive] {
    if (auto* s = *alive) s->ClosePopover();
  });
}

void GtkWebViewPopups::Present(Gtk::Popover* popover) {
  auto alive = alive_;
  popover->signal_closed().connect([alive, popover] {
    auto* self = *alive;
    if (!self || self->popover_ != popover) return;
    self->dispatcher_.Post([alive, popover] {
      if (auto* s = *alive; s && s->popover_ == popover) s->ClosePopover();
    });
  });
  popover_ = popover;
  popover->popup();
  opened_.Raise();
}

void GtkWebViewPopups::ShowSelect(const json::object& message) {
  std::vector<std::string> labels;
  std::vector<bool> enabled;
  const auto* options = message.if_contains("options");
  if (!options || !options->is_array()) return;
  for (const auto& o : options->as_array()) {
    if (!o.is_object()) continue;
    std::string group = JsonText(o.as_object(), "group");
    labels.push_back((group.empty() ? "" : group + " · ") + JsonText(o.as_object(), "label"));
    enabled.push_back(!JsonFlag(o.as_object(), "disabled"));
  }
  const auto* box = message.if_contains("box");
  if (!box || !box->is_object()) return;
  ShowList(box->as_object(), labels, enabled, static_cast<int>(JsonNumber(message, "index")), [this](int index) {
    Apply("applySelect(" + std::to_string(index) + ")");
  });
}

void GtkWebViewPopups::ShowDatalist(const json::object& message) {
  std::vector<std::string> values;
  const auto* options = message.if_contains("options");
  if (!options || !options->is_array()) return;
  for (const auto& o : options->as_array())
    if (o.is_string()) values.emplace_back(o.as_string());
  const auto* box = message.if_contains("box");
  if (!box || !box->is_object() || values.empty()) return;
  // The values are copied into the callback, as the message may be gone by the time the user
  // chooses. Unlike a select, the page is sent the text and not the index.
  ShowList(box->as_object(), values, {}, -1, [this, values](int index) {
    if (index >= 0 && index < static_cast<int>(values.size()))
      Apply("applyValue(" + Quoted(values[static_cast<std::size_t>(index)]) + ")");
  });
}

void GtkWebViewPopups::ShowValue(const json::object& message) {
  const auto* box = message.if_contains("box");
  if (!box || !box->is_object()) return;
  std::string kind = JsonText(message, "kind");
  std::string value = JsonText(message, "value");
  auto* popover = NewPopover(ToWidget(box->as_object()));
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  if (kind == "date") {
    auto* calendar = Gtk::make_managed<Gtk::Calendar>();
    int y = 0, m = 0, d = 0;
    if (std::sscanf(value.c_str(), "%d-%d-%d", &y, &m, &d) == 3)
      calendar->select_day(Glib::DateTime::create_local(y, m, d, 0, 0, 0));
    calendar->signal_day_selected().connect([this, calendar] {
      Apply("applyValue(" + Quoted(IsoDate(calendar->get_date())) + ")");
      ClosePopoverLater();
    });
    column->append(*calendar);
  } else if (kind == "color") {
    // gtkmm 4.8 does not wrap the chooser widget itself.
    GtkWidget* chooser = gtk_color_chooser_widget_new();
    Gdk::RGBA rgba;
    if (!value.empty() && rgba.set(value)) gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), rgba.gobj());
    auto* ok = Gtk::make_managed<Gtk::Button>("确定");
    ok->signal_clicked().connect([this, chooser] {
      GdkRGBA chosen;
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &chosen);
      Apply("applyValue(" + Quoted(HexColour(Gdk::RGBA(&chosen, true))) + ")");
      ClosePopoverLater();
    });
    column->append(*Glib::wrap(chooser));
    column->append(*ok);
  } else {
    // time, month, week, datetime-local: the value as the page writes it.
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(value);
    entry->set_placeholder_text(kind == "time" ? "HH:MM" : kind == "month" ? "YYYY-MM" : kind == "week" ? "YYYY-Www"
                                                                                                      : "YYYY-MM-DDTHH:MM");
    auto apply = [this, entry] {
      Apply("applyValue(" + Quoted(entry->get_text().raw()) + ")");
      ClosePopoverLater();
    };
    entry->signal_activate().connect(apply);
    auto* ok = Gtk::make_managed<Gtk::Button>("确定");
    ok->signal_clicked().connect(apply);
    column->append(*entry);
    column->append(*ok);
  }
  popover->set_child(*column);
  Present(popover);
}

void GtkWebViewPopups::ShowMenu(const json::object& message) {
  ClosePopover();
  menu_link_ = JsonText(message, "link");
  menu_image_ = JsonText(message, "image");
  menu_selection_ = JsonText(message, "selection");
  auto view = owner_.View();
  auto enable = [this](const char* name, bool on) {
    if (auto a = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name))) a->set_enabled(on);
  };
  enable("back", view && view->CanGoBack());
  enable("forward", view && view->CanGoForward());
  enable("copy", !menu_selection_.empty());
  enable("paste", JsonFlag(message, "editable"));
  enable("copy-link", !menu_link_.empty());
  enable("save-image", !menu_image_.empty());
  auto menu = Gio::Menu::create();
  auto nav = Gio::Menu::create();
  nav->append("后退", "page.back");
  nav->append("前进", "page.forward");
  nav->append("刷新", "page.reload");
  menu->append_section(nav);
  auto edit = Gio::Menu::create();
  edit->append("复制", "page.copy");
  edit->append("粘贴", "page.paste");
  menu->append_section(edit);
  if (!menu_link_.empty() || !menu_image_.empty()) {
    auto extra = Gio::Menu::create();
    if (!menu_link_.empty()) extra->append("复制链接地址", "page.copy-link");
    if (!menu_image_.empty()) extra->append("图片另存为", "page.save-image");
    menu->append_section(extra);
  }
  auto* popover = new Gtk::PopoverMenu(menu);
  popover->set_parent(owner_);
  popover->set_has_arrow(false);
  popover->set_position(Gtk::PositionType::BOTTOM);
  popover->set_halign(Gtk::Align::START);
  json::object at{{"x", JsonNumber(message, "x")}, {"y", JsonNumber(message, "y")}, {"w", 1}, {"h", 1}};
  popover->set_pointing_to(ToWidget(at));
  Present(popover);
}

// Chooses a row from code through the same signal as a click, so the page is told and the popover
// closed as usual. True means that the row was there, not that the page took the choice.
bool GtkWebViewPopups::ActivateListRow(int index) {
  if (!list_) return false;
  auto* row = list_->get_row_at_index(index);
  if (!row) return false;
  row->activate();
  return true;
}

// Takes the bare action name, "copy-link" rather than "page.copy-link", and refuses it while the
// action is disabled or no popover is open. The popover is deleted directly, so this must not be
// called from one of its own signals.
bool GtkWebViewPopups::ActivateMenuItem(const std::string& name) {
  auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(name));
  if (!action || !action->get_enabled() || !popover_) return false;
  action->activate();
  ClosePopover();
  return true;
}

// Takes the window down without answering the page, so callers must first deal with
// `dialog_answer_`. The entry belongs to the window's content, and its pointer is not kept past
// this point.
void GtkWebViewPopups::CloseDialog() {
  if (!dialog_) return;
  // Hidden, not deleted: the display may still send events for a window just closed, and
  // the next dialog of this tab takes the same window.
  dialog_->hide();
  dialog_ = nullptr;
  dialog_entry_ = nullptr;
}

void GtkWebViewPopups::ShowDialog(const ScriptDialogOpeningArgs& args) {
  // One at a time: a page cannot open a second while the first waits.
  if (dialog_answer_) {
    auto previous = std::move(dialog_answer_);
    previous(false, {});
  }
  CloseDialog();
  if (!dialog_window_) dialog_window_ = std::make_unique<Gtk::Window>();
  auto* window = dialog_window_.get();
  window->unset_child();
  window->set_default_size(-1, -1);  // the size of this dialog's content, not the last one's
  if (auto* root = dynamic_cast<Gtk::Window*>(owner_.get_root())) window->set_transient_for(*root);
  window->set_modal(false);
  window->set_resizable(false);
  std::string origin = args.uri;
  if (auto scheme = origin.find("://"); scheme != std::string::npos) {
    auto end = origin.find('/', scheme + 3);
    origin = origin.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
  }
  window->set_title(args.kind == ScriptDialogKind::BeforeUnload ? "离开此网站？" : origin);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  column->set_margin(16);
  auto* label = Gtk::make_managed<Gtk::Label>(
      args.kind == ScriptDialogKind::BeforeUnload ? "系统可能不会保存您所做的更改。" : args.message);
  label->set_wrap(true);
  label->set_max_width_chars(60);
  label->set_xalign(0);
  column->append(*label);
  dialog_entry_ = nullptr;
  if (args.kind == ScriptDialogKind::Prompt) {
    dialog_entry_ = Gtk::make_managed<Gtk::Entry>();
    dialog_entry_->set_text(args.default_text);
    column->append(*dialog_entry_);
  }
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  buttons->set_halign(Gtk::Align::END);
  dialog_answer_ = args.answer;
  auto alive = alive_;
  auto finish = [alive](bool accept) {
    auto* self = *alive;
    if (!self || !self->dialog_answer_) return;
    std::string text = self->dialog_entry_ ? self->dialog_entry_->get_text().raw() : std::string();
    auto answer = std::move(self->dialog_answer_);
    self->dialog_answer_ = nullptr;
    self->CloseDialog();
    answer(accept, text);
  };
  bool two = args.kind != ScriptDialogKind::Alert;
  if (two) {
    auto* cancel = Gtk::make_managed<Gtk::Button>(args.kind == ScriptDialogKind::BeforeUnload ? "留下" : "取消");
    cancel->signal_clicked().connect([finish] { finish(false); });
    buttons->append(*cancel);
  }
  auto* ok = Gtk::make_managed<Gtk::Button>(args.kind == ScriptDialogKind::BeforeUnload ? "离开" : "确定");
  ok->add_css_class("suggested-action");
  ok->signal_clicked().connect([finish] { finish(true); });
  buttons->append(*ok);
  if (dialog_entry_) dialog_entry_->signal_activate().connect([finish] { finish(true); });
  column->append(*buttons);
  window->set_child(*column);
  window->set_default_widget(*ok);
  ScriptDialogKind kind = args.kind;
  close_request_.disconnect();
  close_request_ = window->signal_close_request().connect(
      [finish, kind] {
        finish(kind == ScriptDialogKind::Alert);
        return true;
      },
      false);
  dialog_ = window;
  window->present();
  opened_.Raise();
}

// Answers the open dialog from code, in the same order as the buttons do. The text is put into a
// prompt only when accepting; on a refusal the page's callback gets what the entry already holds.
// False means that no dialog was waiting.
bool GtkWebViewPopups::AnswerDialog(bool accept, const std::string& text) {
  if (!dialog_ || !dialog_answer_) return false;
  if (dialog_entry_ && accept) dialog_entry_->set_text(text);
  auto answer = std::move(dialog_answer_);
  dialog_answer_ = nullptr;
  std::string given = dialog_entry_ ? dialog_entry_->get_text().raw() : std::string();
  CloseDialog();
  answer(accept, given);
  return true;
}

// Brings the desktop's text into the page before the page sees Ctrl+V: it reads the desktop
// clipboard, writes the text to the page's clipboard, then sends the key. The steps are chained
// because the first two finish later, and a key sent at once would paste the old content.
void GtkWebViewPopups::PasteFromDesktop(const KeyInput& ctrl_v) {
  ++pastes_;
  auto alive = alive_;
  auto clipboard = owner_.get_clipboard();
  clipboard->read_text_async([alive, clipboard, ctrl_v](Glib::RefPtr<Gio::AsyncResult>& result) {
    std::string text;
    try {
      text = clipboard->read_text_finish(result).raw();
    } catch (const Glib::Error&) {
    }
    auto* self = *alive;
    if (!self) return;
    struct Paste {
      static Task<void> Go(std::shared_ptr<GtkWebViewPopups*> alive, std::shared_ptr<WebView> view, std::string text,
                           KeyInput key) {
        if (!view || !view->Surface()) co_return;
        // An empty clipboard or a failed read skips the write, but the key still goes out, so the
        // page can react to it with what it has.
        if (!text.empty()) {
          // A refused write becomes the value false instead of a rejected promise, and the result
          // is not looked at: the key follows either way.
          co_await view->Surface()->EvaluateInPageHelper("navigator.clipboard.writeText(" + Quoted(text) +
                                                         ").then(() => true, () => false)");
        }
        // Looked up again after the wait, during which the tab may have closed.
        auto* self = *alive;
        if (!self) co_return;
        --self->pastes_;
        view->Surface()->DispatchKeyEvent(key);
        // The release is a copy of the press with another type, so the page sees a complete key
        // stroke with the same key and modifiers.
        KeyInput up = key;
        up.type = "keyUp";
        view->Surface()->DispatchKeyEvent(up);
      }
    };
    Paste::Go(alive, self->owner_.View(), std::move(text), ctrl_v).Detach();
  });
}

}  // namespace ZorvWeb::platform::gtk

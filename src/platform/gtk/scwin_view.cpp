#include "platform/gtk/scwin_view.h"

#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

namespace {

Glib::RefPtr<Gdk::Texture> TextureOf(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  try {
    return Gdk::Texture::create_from_bytes(Glib::Bytes::create(bytes.data(), bytes.size()));
  } catch (const Glib::Error&) {
    return {};
  }
}

}  // namespace

SCwinView::SCwinView(Tool& tool, Clipboard& clipboard)
    : BuiltWindow("/zorvweb/windows/scwin.ui"),
      tool_(tool) {
  scwin_ = std::make_unique<SCwin>(tool, host(), clipboard);
  scwin_->can_show_image = [](const std::vector<std::uint8_t>& bytes) { return static_cast<bool>(TextureOf(bytes)); };

  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action("add", [this] { scwin_->Add_Click(); });
  actions->add_action("delete", [this] { scwin_->Delete_Click(); });
  actions->add_action("remove-image", [this] { scwin_->RemoveImage_Click(); });
  window().insert_action_group("sc", actions);

  auto* title = Get<Gtk::Entry>("TitleBox");
  title->signal_changed().connect([this, title] {
    if (!refreshing_) scwin_->TitleBox(title->get_text());
  });
  auto* content = Get<Gtk::TextView>("ContentBox");
  auto buffer = content->get_buffer();
  buffer->signal_changed().connect([this, buffer] {
    if (!refreshing_) scwin_->ContentBox(buffer->get_text());
  });
  // Ahead of the text view's own paste: a picture on the clipboard is taken as a picture.
  g_signal_connect(content->gobj(), "paste-clipboard", G_CALLBACK(+[](GtkTextView* view, gpointer self) {
                     if (static_cast<SCwinView*>(self)->scwin_->ContentBox_Paste()) {
                       g_signal_stop_emission_by_name(view, "paste-clipboard");
                     }
                   }),
                   this);
  auto* list = Get<Gtk::ListBox>("FavoritesList");
  list->signal_selected_rows_changed().connect([this, list] {
    if (refreshing_) return;
    auto* row = list->get_selected_row();
    scwin_->FavoritesList_SelectionChanged(row ? row->get_index() : -1);
  });

  scwin_->changed = [this] { Refresh(); };
  model_watch_ = tool_.mdWiewMode->OnPropertyChanged([this](const std::string& name) {
    if (name == "SCItems" || name.empty()) RefreshList();
  });
  RefreshList();
  Refresh();
}

SCwinView::~SCwinView() {
  refreshing_ = true;  // the widgets going away report changes nobody must act on
  list_watch_.Disconnect();
  model_watch_.Disconnect();
  scwin_->changed = nullptr;
  scwin_.reset();
}

void SCwinView::RefreshList() {
  refreshing_ = true;
  auto* list = Get<Gtk::ListBox>("FavoritesList");
  while (auto* row = list->get_row_at_index(0)) list->remove(*row);
  list_watch_.Disconnect();
  if (const auto items = tool_.mdWiewMode->SCItems()) {
    for (std::size_t i = 0; i < items->Size(); ++i) {
      const auto& favorite = items->GetAt(i);
      auto* label = Gtk::make_managed<Gtk::Label>(favorite->Name().str());
      label->set_xalign(0);
      label->set_ellipsize(Pango::EllipsizeMode::END);
      label->set_margin(6);
      list->append(*label);
    }
    list_watch_ = items->OnVectorChanged([this](VectorChange, std::size_t) { RefreshList(); });
  }
  const auto selected = scwin_ ? scwin_->Selected() : -1;
  if (auto* row = selected >= 0 ? list->get_row_at_index(selected) : nullptr) list->select_row(*row);
  refreshing_ = false;
}

void SCwinView::Refresh() {
  refreshing_ = true;
  auto* title = Get<Gtk::Entry>("TitleBox");
  if (title->get_text().raw() != scwin_->TitleBox()) title->set_text(scwin_->TitleBox());
  auto buffer = Get<Gtk::TextView>("ContentBox")->get_buffer();
  if (buffer->get_text().raw() != scwin_->ContentBox()) buffer->set_text(scwin_->ContentBox());
  Get<Gtk::Widget>("content_scroll")->set_visible(!scwin_->PictureMode());
  Get<Gtk::Widget>("picture_box")->set_visible(scwin_->PictureMode());
  Get<Gtk::Picture>("PastedImage")->set_paintable(TextureOf(scwin_->PastedImage()));
  auto preview = Get<Gtk::TextView>("PreviewText")->get_buffer();
  if (preview->get_text().raw() != scwin_->PreviewText()) preview->set_text(scwin_->PreviewText());
  Get<Gtk::Picture>("PreviewImage")->set_paintable(TextureOf(scwin_->PreviewImage()));
  if (scwin_->Selected() < 0) Get<Gtk::ListBox>("FavoritesList")->unselect_all();
  refreshing_ = false;
}

}  // namespace ZorvWeb::platform::gtk

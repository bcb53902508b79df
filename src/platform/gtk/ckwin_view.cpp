#include "platform/gtk/ckwin_view.h"

#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

CKwinView::CKwinView(Tool& tool)
    : BuiltWindow("/zorvweb/windows/ckwin.ui") {
  ckwin_ = std::make_unique<CKwin>(tool, host());

  auto actions = Gio::SimpleActionGroup::create();
  actions->add_action("import", [this] { ckwin_->ImportCookies_Click(); });
  actions->add_action("import-cloud", [this] { ckwin_->ImportCloudCookies_Click(); });
  actions->add_action("export", [this] { ckwin_->ExportCookies_Click().Detach(); });
  actions->add_action("upload-cloud", [this] { ckwin_->UploadCloudCookies_Click().Detach(); });
  actions->add_action("save-set", [this] { ckwin_->SaveCookieSet_Click().Detach(); });
  actions->add_action("export-filtered", [this] { ckwin_->ExportFilteredCookies_Click().Detach(); });
  window().insert_action_group("ck", actions);

  // The boxes write through at once, so a click always reads what is shown.
  auto input = Get<Gtk::TextView>("InputBox")->get_buffer();
  input->signal_changed().connect([this, input] {
    if (!refreshing_) ckwin_->InputBox(input->get_text());
  });
  auto* names = Get<Gtk::Entry>("NamesBox");
  names->signal_changed().connect([this, names] {
    if (!refreshing_) ckwin_->NamesBox(names->get_text());
  });
  ckwin_->changed = [this] { Refresh(); };
  Refresh();
}

CKwinView::~CKwinView() {
  refreshing_ = true;  // the widgets going away report changes nobody must act on
  ckwin_->changed = nullptr;
  ckwin_.reset();
}

void CKwinView::Refresh() {
  refreshing_ = true;
  auto output = Get<Gtk::TextView>("OutputBox")->get_buffer();
  if (output->get_text().raw() != ckwin_->OutputBox()) output->set_text(ckwin_->OutputBox());
  auto* names = Get<Gtk::Entry>("NamesBox");
  if (names->get_text().raw() != ckwin_->NamesBox()) names->set_text(ckwin_->NamesBox());
  const bool busy = ckwin_->CloudBusy();
  auto* spinner = Get<Gtk::Spinner>("busy");
  spinner->set_spinning(busy);
  spinner->set_visible(busy);
  Get<Gtk::Widget>("busy_text")->set_visible(busy);
  refreshing_ = false;
}

}  // namespace ZorvWeb::platform::gtk

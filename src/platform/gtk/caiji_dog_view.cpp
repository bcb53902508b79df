#include "platform/gtk/caiji_dog_view.h"

#include "platform/gtk/window_resources.h"

namespace ZorvWeb::platform::gtk {

CaijiDogView::CaijiDogView(Tool& tool)
    : builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource("/zorvweb/windows/caiji_dog.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")) {
  host_ = std::make_unique<GtkWindowHost>(*window_);
  runner_ = std::make_unique<CaijiDog>(tool, *host_);
  runner_->texts_changed = [this] {
    if (std::string(ScriptBox().get_buffer()->get_text()) != runner_->ScriptText()) {
      ScriptBox().get_buffer()->set_text(runner_->ScriptText());
    }
    ResultBox().get_buffer()->set_text(runner_->ResultText());
  };
  runner_->commit_edits = [this] { runner_->ScriptText(ScriptBox().get_buffer()->get_text()); };
  builder_->get_widget<Gtk::ComboBoxText>("kind")->set_active(0);
  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("run", [this] { runner_->Button_Click_1(); });
  actions_->add_action("close", [this] { runner_->Close_Click(); });
  window_->insert_action_group("dog", actions_);
}

CaijiDogView::~CaijiDogView() {
  runner_.reset();
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
}

}  // namespace ZorvWeb::platform::gtk

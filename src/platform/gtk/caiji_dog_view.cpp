#include "platform/gtk/caiji_dog_view.h"

namespace ZorvWeb::platform::gtk {

CaijiDogView::CaijiDogView(Tool& tool)
    : BuiltWindow("/zorvweb/windows/caiji_dog.ui") {
  runner_ = std::make_unique<CaijiDog>(tool, host());
  runner_->texts_changed = [this] {
    if (std::string(ScriptBox().get_buffer()->get_text()) != runner_->ScriptText()) {
      ScriptBox().get_buffer()->set_text(runner_->ScriptText());
    }
    ResultBox().get_buffer()->set_text(runner_->ResultText());
  };
  runner_->commit_edits = [this] { runner_->ScriptText(ScriptBox().get_buffer()->get_text()); };
  Get<Gtk::ComboBoxText>("kind")->set_active(0);
  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("run", [this] { runner_->Button_Click_1(); });
  actions_->add_action("close", [this] { runner_->Close_Click(); });
  window().insert_action_group("dog", actions_);
}

CaijiDogView::~CaijiDogView() {
  runner_.reset();
}

}  // namespace ZorvWeb::platform::gtk

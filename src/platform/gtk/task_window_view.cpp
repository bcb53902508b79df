#include "platform/gtk/task_window_view.h"

#include "platform/gtk/window_resources.h"

namespace ZorvWeb::platform::gtk {

TaskWindowGtkView::TaskWindowGtkView(Dispatcher& dispatcher)
    : builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource("/zorvweb/windows/task_window.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")) {
  host_ = std::make_unique<GtkWindowHost>(*window_);
  slot_ = std::make_unique<PageSlot>(dispatcher, *builder_->get_widget<Gtk::Box>("page_slot"),
                                     *builder_->get_widget<Gtk::Label>("placeholder"));
}

TaskWindowGtkView::~TaskWindowGtkView() {
  slot_.reset();
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
}

void TaskWindowGtkView::ShowPage(std::shared_ptr<WebView> page) {
  slot_->Show(std::move(page), "任务已结束");
}

}  // namespace ZorvWeb::platform::gtk

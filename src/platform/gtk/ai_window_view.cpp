#include "platform/gtk/ai_window_view.h"

#include <cmath>

namespace ZorvWeb::platform::gtk {

namespace {

// The number boxes and the text fields, with the field each stands for.
struct NumberBox {
  const char* id;
  double AiWindowFields::*field;
};
constexpr NumberBox kNumbers[] = {{"nCtx", &AiWindowFields::nCtx},
                                  {"maxContexts", &AiWindowFields::maxContexts},
                                  {"maxTokens", &AiWindowFields::maxTokens},
                                  {"temperature", &AiWindowFields::temperature},
                                  {"historyReserveTokens", &AiWindowFields::historyReserveTokens}};
struct TextField {
  const char* id;
  std::string AiWindowFields::*field;
};
constexpr TextField kTexts[] = {{"tsc", &AiWindowFields::tsc},
                                {"qjhs", &AiWindowFields::qjhs},
                                {"allowedOrigins", &AiWindowFields::allowedOrigins},
                                {"replyUrl", &AiWindowFields::replyUrl},
                                {"replyModel", &AiWindowFields::replyModel},
                                {"replyApiKey", &AiWindowFields::replyApiKey},
                                {"replyRules", &AiWindowFields::replyRules},
                                {"zhaofindReply", &AiWindowFields::zhaofindReply}};

}  // namespace

AiWindowView::AiWindowView(Tool& tool)
    : BuiltWindow("/zorvweb/windows/ai_window.ui") {
  settings_ = std::make_unique<AiWindow>(tool, host());
  settings_->fields_changed = [this] { FillControls(); };
  settings_->commit_edits = [this] { ReadControls(); };
  actions_ = Gio::SimpleActionGroup::create();
  actions_->add_action("apply", [this] { settings_->Apply_Click(); });
  window().insert_action_group("ai", actions_);
  FillControls();
}

AiWindowView::~AiWindowView() {
  settings_.reset();
}

std::string AiWindowView::Text(const char* id) {
  Gtk::Widget* w = Get<Gtk::Widget>(id);
  if (auto* view = dynamic_cast<Gtk::TextView*>(w)) return view->get_buffer()->get_text();
  if (auto* password = dynamic_cast<Gtk::PasswordEntry*>(w)) return password->get_text();
  return dynamic_cast<Gtk::Entry*>(w)->get_text();
}

void AiWindowView::SetText(const char* id, const std::string& text) {
  Gtk::Widget* w = Get<Gtk::Widget>(id);
  if (auto* view = dynamic_cast<Gtk::TextView*>(w)) {
    view->get_buffer()->set_text(text);
  } else if (auto* password = dynamic_cast<Gtk::PasswordEntry*>(w)) {
    password->set_text(text);
  } else {
    dynamic_cast<Gtk::Entry*>(w)->set_text(text);
  }
}

void AiWindowView::FillControls() {
  AiWindowFields& f = settings_->Fields();
  Get<Gtk::ComboBoxText>("nThreads")->set_active(f.nThreads);
  Get<Gtk::ComboBoxText>("n_gpu_layers")->set_active(f.n_gpu_layers);
  for (const auto& [id, field] : kNumbers) {
    auto* box = Get<Gtk::SpinButton>(id);
    if (std::isnan(f.*field)) {
      box->set_text("");
    } else {
      box->set_value(f.*field);
    }
  }
  for (const auto& [id, field] : kTexts) SetText(id, f.*field);
}

void AiWindowView::ReadControls() {
  AiWindowFields& f = settings_->Fields();
  f.nThreads = Get<Gtk::ComboBoxText>("nThreads")->get_active_row_number();
  f.n_gpu_layers = Get<Gtk::ComboBoxText>("n_gpu_layers")->get_active_row_number();
  for (const auto& [id, field] : kNumbers) {
    auto* box = Get<Gtk::SpinButton>(id);
    if (box->get_text().empty()) {
      f.*field = AiWindowFields::kEmpty;
      continue;
    }
    box->update();  // a number typed but not yet entered counts
    f.*field = box->get_value();
  }
  for (const auto& [id, field] : kTexts) f.*field = Text(id);
}

}  // namespace ZorvWeb::platform::gtk

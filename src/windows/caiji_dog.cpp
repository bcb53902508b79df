#include "windows/caiji_dog.h"

#include "platform/dispatcher.h"
#include "platform/window_host.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

CaijiDog::CaijiDog(Tool& tool, platform::WindowHost& host)
    : tool_(tool), host_(host), binding_(host_, [this] { Window_Activated(); }) {}

CaijiDog::~CaijiDog() {
  *alive_ = false;
}

std::string CaijiDog::DefaultScript() {
  // The script box shows the function itself; its file's notes are for developers.
  std::string_view script = page_scripts::link_lister;
  while (script.starts_with("//")) {
    const auto end = script.find('\n');
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
  }
  return std::string(script);
}

void CaijiDog::Show(std::int32_t index) {
  MyProperty(index);
  host_.Activate();
}

void CaijiDog::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->Post([this, alive] {
    if (alive.expired()) return;
    script_ = DefaultScript();
    if (texts_changed) texts_changed();
  });
}

void CaijiDog::Button_Click_1() {
  if (commit_edits) commit_edits();
  auto control = tool_.LiveControl(my_property_);
  if (!control) return;
  Run(std::move(control), script_).Detach();
}

platform::Task<void> CaijiDog::Run(std::shared_ptr<IEdgeControl> control, std::string script) {
  std::weak_ptr<bool> alive = alive_;
  std::string json = co_await control->RunScriptAsync(std::move(script));
  // No answer (the browser closed meanwhile, or a window gone) leaves the box as it is.
  if (alive.expired() || json.empty()) co_return;
  tool_.services.dispatcher->Post([this, alive, json = std::move(json)] {
    if (alive.expired()) return;
    result_ = json;
    if (texts_changed) texts_changed();
  });
}

void CaijiDog::Close_Click() { host_.Close(); }

}  // namespace ZorvWeb

#include "windows/shez_title.h"

#include "platform/dispatcher.h"
#include "platform/window_host.h"
#include "tool/tool.h"

namespace ZorvWeb {

ShezTitle::ShezTitle(Tool& tool, platform::WindowHost& host)
    : tool_(tool), host_(host), binding_(host_, [this] { Window_Activated(); }) {}

ShezTitle::~ShezTitle() {
  *alive_ = false;
}

void ShezTitle::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  has_handle_ = true;
  host_.Resize(kWidth, kHeight);
  host_.SetIcon(tool_.GetExeDir() + "/Assets/img/chrome.ico");
  const platform::Rect area = host_.WorkArea();
  // Ends the window at the area's far corner: an area of 1920 by 1040 at 0,0 puts it at 1660,960.
  host_.Move(area.x + area.width - kWidth, area.y + area.height - kHeight);
  host_.SetDecorated(false);
  host_.SetTaskbarButton(false);
}

void ShezTitle::Show() {
  if (!has_handle_) return;
  const std::string text = tool_.LastAiMsg.empty() ? std::string("您有新的消息") : tool_.LastAiMsg;
  if (text != text_) {
    text_ = text;
    if (text_changed) text_changed(text_);
  }
  host_.ShowWithoutFocus();
  host_.SetKeepAbove(true);
  // Four seconds after the latest show: an earlier show's end does not cut a later one short.
  const std::uint64_t show = ++shows_;
  // The posted task can outlive this object, so it checks the flag before it touches a member.
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->PostAfter(kShowFor, [this, alive, show] {
    const auto flag = alive.lock();
    if (flag && *flag && show == shows_) Hide();
  });
}

void ShezTitle::Hide() { host_.Hide(); }

}  // namespace ZorvWeb

// Tool::ShowDialog: the confirmation dialog through the platform's dialog service.

#include "platform/dialog.h"
#include "tool/tool.h"

namespace ZorvWeb {

platform::Task<platform::DialogResult> Tool::ShowDialog(platform::WindowHost* owner, const std::string& content,
                                                        const std::string& title, const std::string& buttons) {
  auto* dialogs = services.dialogs;
  std::vector<std::string> texts = SplitWide(buttons);
  if (!dialogs || texts.size() < 2) co_return platform::DialogResult::None;
  // A close button only when there are exactly three texts; more are not shown.
  if (texts.size() > 3) texts.resize(2);
  co_return co_await dialogs->ShowDialog(owner, content, title, std::move(texts));
}

}  // namespace ZorvWeb

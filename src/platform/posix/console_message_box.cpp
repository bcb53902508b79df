/*
 * Prints each message as one line on standard error, with the icon bits of the flags turned into a
 * word; the blocking form waits for no answer either.
 */
#include "platform/posix/console_message_box.h"

#include <cstdio>
#include <mutex>

namespace ZorvWeb::platform::posix {
namespace {
const char* Kind(unsigned flags) {
  switch (flags & 0xF0) {
    case kMbIconError: return "error";
    case kMbIconWarning: return "warning";
    case kMbIconQuestion: return "question";
    case kMbIconInformation: return "information";
    default: return "message";
  }
}
}  // namespace

void ConsoleMessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
  // One mutex for all instances, so lines from different threads come out one after another.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fprintf(stderr, "[%s] %s: %s\n", Kind(flags), caption.c_str(), text.c_str());
}

void ConsoleMessageBox::ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) {
  Show(text, caption, flags);
}

}  // namespace ZorvWeb::platform::posix

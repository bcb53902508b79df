#pragma once
// Opens folders and addresses with xdg-open.

#include "platform/shell.h"

namespace ZorvWeb::platform::posix {

class PosixShell final : public Shell {
 public:
  void OpenFolder(const std::string& path) override;
  bool OpenUrl(const std::string& url) override;
};

}  // namespace ZorvWeb::platform::posix

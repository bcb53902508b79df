#pragma once
// Opening things the way the desktop does: a folder in the file manager, an address in the
// user's browser. Always an argument vector, never a shell command line.

#include <string>

namespace ZorvWeb::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Dispatcher thread. Returns at once; a failure to open is only logged.
  virtual void OpenFolder(const std::string& path) = 0;
  // Dispatcher thread. Opens an http or https address; other schemes are refused (false).
  virtual bool OpenUrl(const std::string& url) = 0;
};

}  // namespace ZorvWeb::platform

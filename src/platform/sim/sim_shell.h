/*
 * Appends folder paths and accepted web addresses to one list, in call order, instead of opening
 * anything.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/shell.h"

namespace ZorvWeb::platform::sim {

// Records what would have been opened.
class SimShell final : public Shell {
 public:
  void OpenFolder(const std::string& path) override { opened.push_back(path); }
  bool OpenUrl(const std::string& url) override {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace ZorvWeb::platform::sim

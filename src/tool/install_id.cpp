// Tool::InstallId: 128 random bits made once per installation and kept in a private file of
// the application folder, so every later run names itself the same.

#include <algorithm>

#include "platform/log.h"
#include "tool/file_store.h"
#include "tool/secure_random.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace {

bool IsInstallId(const std::string& text) {
  return text.size() == Tool::kInstallIdBytes * 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string Tool::InstallIdFile() const { return GetExeDir() + "/install.id"; }

const std::string& Tool::InstallId() {
  if (!install_id_.empty()) return install_id_;
  const std::string path = InstallIdFile();
  std::string kept = ReadWholeFile(path);
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
  if (IsInstallId(kept)) {
    install_id_ = kept;
    return install_id_;
  }
  std::string made = SecureRandomHex(kInstallIdBytes);
  if (made.empty()) {
    platform::LogWarning("tool", "no random bytes for the installation identifier");
    return install_id_;  // empty: the caller does without
  }
  // Kept even when the file cannot be written, so this run at least stays the same.
  if (!ReplaceFileAtomically(path, made)) platform::LogWarning("tool", "the installation identifier could not be kept");
  install_id_ = std::move(made);
  return install_id_;
}

}  // namespace ZorvWeb

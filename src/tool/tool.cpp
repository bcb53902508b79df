#include "tool/tool.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/dispatcher.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"

namespace ZorvWeb {

Tool mytool;
namespace {
// The model reads the global state through mytool from the start.
const bool g_registered = (SetModelEnvironment(&mytool), true);
}  // namespace

Tool::Tool() : mdWiewMode(std::make_shared<DWiewMode>()), myclass(std::make_shared<EdgeControlModel>()) {}

bool Tool::IsAlreadyRunning() {
  auto* lock = services.instance_lock;
  Mutex = nullptr;
  if (!lock) return true;
  switch (lock->TryAcquire(GetExeDir())) {
    case platform::LockResult::Acquired:
      Mutex = lock;
      return false;
    case platform::LockResult::Failed:
      if (services.message_box) {
        services.message_box->ShowBlocking("程序无法启动：" + lock->Problem(), "提示！", platform::kMbIconError);
      }
      return true;
    case platform::LockResult::FolderInUse:
      // A copy of another user (or of another session) runs on this folder: it cannot be
      // asked to show itself, but the data is taken all the same.
      if (services.message_box) {
        services.message_box->ShowBlocking("程序已在运行中！在右下角找！", "提示", platform::kMbIconWarning);
      }
      return true;
    case platform::LockResult::HeldElsewhere:
      break;
  }
  // Without a window to point at (the first copy is still starting) nothing is said.
  if (lock->PeerHasWindow()) {
    if (services.message_box) {
      services.message_box->ShowBlocking("程序已在运行中！在右下角找！", "提示", platform::kMbIconWarning);
    }
    lock->AskPeerToShow();
  }
  return true;
}

std::string Tool::GetExeDir() const {
  if (!exe_dir_override_.empty()) return exe_dir_override_;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
}

bool Tool::IsEdge() {
  const std::string& s = mdWiewMode ? mdWiewMode->Chromeadd() : std::string();
  if (s.find("chrome") != std::string::npos) return false;
  return s.find("msedge") != std::string::npos;
}

std::string Tool::BrowserIcon(int slot) {
  return slot >= 0 && slot < static_cast<int>(BrowserIcons.size()) ? BrowserIcons[static_cast<std::size_t>(slot)]
                                                                    : std::string();
}

std::int64_t Tool::UnixSeconds() {
  if (services.dispatcher) return platform::UnixSeconds(*services.dispatcher);
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ZorvWeb

/*
 * Turns starting with the session on and off by writing or removing one desktop entry, and reads
 * the setting back from whether that file exists. Set and IsSet both get the path from EntryPath,
 * and an empty path makes both return false.
 */
#include "platform/posix/autostart_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ZorvWeb::platform::posix {

namespace fs = std::filesystem;

std::string AutostartPosix::EntryPath() const {
  std::string folder = folder_;
  if (folder.empty()) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over like an unset one; /home/u/cfg gives
    // /home/u/cfg/autostart/ZorvWeb.desktop.
    if (config && *config == '/') {
      folder = std::string(config) + "/autostart";
    } else {
      const char* home = std::getenv("HOME");
      if (!home || !*home) return {};
      folder = std::string(home) + "/.config/autostart";
    }
  }
  return folder + "/ZorvWeb.desktop";
}

bool AutostartPosix::Set(bool on, const std::string& executable) {
  const std::string path = EntryPath();
  if (path.empty()) return false;
  std::error_code ec;
  if (!on) {
    // Removing a file that isn't there sets no error, so switching off twice succeeds.
    fs::remove(path, ec);
    return !ec;
  }
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) return false;
  // Whole or not at all: a temporary file beside it, then a rename.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = AutostartEntryText(executable);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that a crash cannot leave the final name on an entry
  // still unwritten.
  const bool written = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool AutostartPosix::IsSet() const {
  const std::string path = EntryPath();
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace ZorvWeb::platform::posix

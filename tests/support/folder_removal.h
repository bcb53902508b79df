#pragma once
// Removing a test's scratch folder once the processes that work in it are gone. A browser a test
// started may still be ending, and writing its session files, when the test is over: removed
// before that, the folder came back with what it wrote and stayed behind in /tmp.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace ZorvWeb::testing {

// The command line of process `pid`, empty once it has gone. Read with read(2): a process that
// is ending fails the read, and a std::ifstream then throws from inside its buffer.
inline std::string CommandLineOf(const std::string& pid) {
  std::string line;
  const int fd = ::open(("/proc/" + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return line;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) line.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return line;
}

// Whether a process on this machine names `path` in its command line (a browser's
// --user-data-dir in it, a program started from it).
inline bool SomeProcessNames(const std::string& path) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (CommandLineOf(pid).find(path) != std::string::npos) return true;
  }
  return false;
}

// Waits, at most `bound`, until no process names `folder`, then removes it.
inline void RemoveWhenUnused(const std::filesystem::path& folder,
                             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  if (folder.empty()) return;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (SomeProcessNames(folder.string()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A new folder under the temporary folder (`prefix` then six random characters), removed once
// unused when this goes. A fixture declares it before what starts processes in it, so that it is
// the last of its members to go.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { RemoveWhenUnused(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ZorvWeb::testing

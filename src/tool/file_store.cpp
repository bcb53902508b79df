#include "tool/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "platform/log.h"

namespace ZorvWeb {

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string& path, bool* ok) {
  if (ok) *ok = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return {};
  if (ok) *ok = true;
  return data;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
  const fs::path target(path);
  if (target.filename().empty()) return false;
  std::random_device rd;
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(rd()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    platform::LogWarning("file", "could not write " + path);
  }
  return ok;
}

void CopyTemplateIfMissing(const std::string& path, const std::string& templ) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return;
  if (st.type() != fs::file_type::not_found) return;
  bool ok = false;
  const std::string data = ReadWholeFile(templ, &ok);
  if (!ok) return;
  ReplaceFileAtomically(path, data);
}

std::string KeepBadCopy(const std::string& path, long long unix_seconds) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string copy = path + ".bad-" + stamp;
  for (int i = 1; fs::exists(copy, ec); ++i) copy = path + ".bad-" + stamp + "-" + std::to_string(i);
  bool ok = false;
  const std::string data = ReadWholeFile(path, &ok);
  if (!ok || !ReplaceFileAtomically(copy, data)) return {};
  platform::LogWarning("file", "kept the unreadable " + path + " as " + copy);
  return copy;
}

}  // namespace ZorvWeb

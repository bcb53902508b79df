/*
 * Reads whole files under a size bound and saves them by writing a temporary file and renaming it
 * over the target. Saving and the removal of leftovers both start from the end of the symbolic
 * link chain, so they work in the folder of the real file. Copying a template and keeping a bad
 * copy are each a bounded read followed by such a save. The temporary names built while saving and
 * the pattern matched during removal must stay in step, or leftovers are missed. No state is kept
 * between calls.
 */
#include "tool/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "platform/log.h"

namespace ZorvWeb {

namespace fs = std::filesystem;

namespace {

// Where a chain of symbolic links ends (the path itself when it is no link); empty when the
// chain cannot be followed or loops.
fs::path FinalTarget(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (!fs::is_symlink(st)) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return {};
    // A relative link counts from the folder that holds the link: /a/b pointing to c leads to
    // /a/c.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return {};
}

fs::path FolderOf(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

constexpr std::string_view kTempMark = ".tmp-";

// "." + name + optionally ".bad-<stamp>" + ".tmp-<digits>": the names ReplaceFileAtomically
// gives the temporary files of `name` and of its bad copies.
bool IsTempFileOf(std::string_view file, std::string_view name) {
  // The size test keeps the substr calls in range and leaves something after the name. For the
  // name "data", ".data.tmp-123" leaves ".tmp-123" here and "123" at the digit check.
  if (file.size() <= name.size() + 1 || file[0] != '.' || file.substr(1, name.size()) != name) return false;
  std::string_view rest = file.substr(1 + name.size());
  if (rest.substr(0, 5) == ".bad-") {
    // Dashes are accepted along with digits because a stamp holds one and a numbered copy adds
    // another, as in ".bad-20240102-030405-1".
    std::size_t i = 5;
    while (i < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[i])) || rest[i] == '-')) ++i;
    rest.remove_prefix(i);
  }
  if (rest.substr(0, kTempMark.size()) != kTempMark) return false;
  rest.remove_prefix(kTempMark.size());
  if (rest.empty()) return false;
  for (const char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Flushes the directory entry itself, which syncing a file does not cover. Best effort: a failure
// is not reported to the caller.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t limit) {
  FileRead r;
  // Non-blocking, so that opening a FIFO returns at once; regular files ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    r.status = e == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    r.error = std::strerror(e);
    return r;
  }
  struct stat st {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    r.error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    r.status = ReadStatus::NotRegular;
    r.error = "not a regular file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    r.status = ReadStatus::TooLarge;
    r.error = "larger than " + std::to_string(limit) + " bytes";
  } else {
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    r.status = ReadStatus::Ok;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.status = ReadStatus::Failed;
        r.error = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      // The file may grow while it is read.
      if (data.size() + static_cast<std::size_t>(n) > limit) {
        r.status = ReadStatus::TooLarge;
        r.error = "larger than " + std::to_string(limit) + " bytes";
        break;
      }
      data.append(buf, static_cast<std::size_t>(n));
    }
    // Bytes gathered before an error or an overrun are dropped, so a caller never gets a partial
    // file.
    if (r.status == ReadStatus::Ok) r.bytes = std::move(data);
  }
  ::close(fd);
  return r;
}

std::string ReadWholeFile(const std::string& path, bool* ok) {
  FileRead r = ReadRegularFile(path);
  if (ok) *ok = r.status == ReadStatus::Ok;
  return std::move(r.bytes);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
  const fs::path target = FinalTarget(path);
  if (target.empty() || target.filename().empty()) {
    platform::LogWarning("file", "could not write " + path + ": the name cannot be resolved");
    return false;
  }
  std::error_code ec;
  const auto st = fs::status(target, ec);
  // The type is judged only when status succeeds; for a target that does not exist yet it reports
  // an error, and the save goes on to create the file.
  if (!ec && st.type() != fs::file_type::regular) {
    platform::LogWarning("file", "did not write " + path + ": it is not a regular file");
    return false;
  }
  std::random_device rd;
  // The temporary file shares the target's folder because rename cannot cross file systems.
  const fs::path temp =
      FolderOf(target) / ("." + target.filename().string() + std::string(kTempMark) + std::to_string(rd()));
  // O_EXCL makes the open fail if the random name is already taken, so no existing file is
  // overwritten.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::LogWarning("file", "could not write " + path + ": " + std::strerror(errno));
    return false;
  }
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  // write may take fewer bytes than asked, so the pointer and the remaining count advance until
  // nothing is left.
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
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete contents.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after a failed write, and its own
  // error still fails the save.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    platform::LogWarning("file", "could not write " + path);
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

// Must not run during a save of the same file: the live temporary file matches as well, and
// without it the rename fails.
int RemoveStaleTempFiles(const std::string& path) {
  const fs::path target = FinalTarget(path);
  if (target.empty() || target.filename().empty()) return 0;
  const std::string name = target.filename().string();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(FolderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTempFileOf(it->path().filename().string(), name)) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so links need the second test to be skipped.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) ++removed;
  }
  if (removed > 0) {
    platform::LogInfo("file", "removed " + std::to_string(removed) + " temporary files of unfinished saves of " + path);
  }
  return removed;
}

void CopyTemplateIfMissing(const std::string& path, const std::string& templ) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return;
  // The link itself is examined, so a dangling link counts as present and no template is written
  // through it.
  if (st.type() != fs::file_type::not_found) return;
  bool ok = false;
  const std::string data = ReadWholeFile(templ, &ok);
  if (!ok) return;
  ReplaceFileAtomically(path, data);
}

std::string KeepBadCopy(const std::string& path, long long unix_seconds) {
  const FileRead file = ReadRegularFile(path);
  if (file.status != ReadStatus::Ok) return {};
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  // The stamp is in UTC and holds only digits and a dash, which IsTempFileOf relies on. 1704164645
  // gives "20240102-030405".
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string copy = path + ".bad-" + stamp;
  auto taken = [](const std::string& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
  };
  // Two copies within one second would share a name, so the second ends in "-1", the third in
  // "-2".
  for (int i = 1; taken(copy); ++i) copy = path + ".bad-" + stamp + "-" + std::to_string(i);
  if (!ReplaceFileAtomically(copy, file.bytes)) {
    platform::LogError("file", "could not keep a copy of the unreadable " + path);
    return {};
  }
  platform::LogWarning("file", "kept the unreadable " + path + " as " + copy);
  return copy;
}

}  // namespace ZorvWeb

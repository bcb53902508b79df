#pragma once
// File helpers behind the data file, the script-set file and their templates.

#include <cstddef>
#include <string>

namespace ZorvWeb {

// The most any file of the program is read into memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

enum class ReadStatus {
  Ok,
  Missing,     // nothing by that name (a dangling symbolic link included)
  NotRegular,  // a folder, a FIFO, a device: never read
  TooLarge,    // more than the bound
  Failed,      // could not be opened or read (no rights, an I/O error)
};

struct FileRead {
  ReadStatus status = ReadStatus::Failed;
  std::string bytes;  // the whole file when Ok, else empty
  std::string error;  // why it was not read, for the user and the log
};

// Reads a regular file whole, following symbolic links. The file is opened without blocking and
// checked before any byte is read, so a FIFO or a device is refused rather than waited on or read
// without end; more than `limit` bytes is refused too. No decoding.
FileRead ReadRegularFile(const std::string& path, std::size_t limit = kMaxFileBytes);

// ReadRegularFile's bytes, or nothing when they cannot be read.
std::string ReadWholeFile(const std::string& path, bool* ok = nullptr);

// Replaces the file in one step: the text goes to a temporary file in the same folder, is
// flushed to disk, and is renamed over the target, so a crash or a full disk never leaves a
// truncated file. A symbolic link is followed: its target is replaced and the link stays. A
// target that exists but is not a regular file is left alone (false). New files are private to
// the user (0600): they may hold cookies or proxy passwords.
bool ReplaceFileAtomically(const std::string& path, const std::string& text);

// Removes what saves of `path` (and of its kept bad copies) that were killed half-way left
// behind: only files named as ReplaceFileAtomically names its temporary files, beside the file
// that link resolution leads to. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& path);

// Copies `templ` onto `path` only when `path` does not exist at all. Errors are ignored: the
// file then stays missing and its reader deals with that.
void CopyTemplateIfMissing(const std::string& path, const std::string& templ);

// Keeps a copy of a file that could not be loaded, as "<path>.bad-<YYYYmmdd-HHMMSS>", before
// anything saves over it. Returns the copy's path, or empty when the file is not a readable
// regular file or the copy could not be written.
std::string KeepBadCopy(const std::string& path, long long unix_seconds);

}  // namespace ZorvWeb

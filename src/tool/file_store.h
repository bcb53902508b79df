#pragma once
// File helpers behind the data file, the script-set file and their templates.

#include <string>

namespace ZorvWeb {

// The whole file, or nothing when it cannot be read. No decoding.
std::string ReadWholeFile(const std::string& path, bool* ok = nullptr);

// Replaces the file in one step: the text goes to a temporary file in the same folder, is
// flushed to disk, and is renamed over the target, so a crash or a full disk never leaves a
// truncated file. New files are private to the user (0600): they may hold cookies or proxy
// passwords.
bool ReplaceFileAtomically(const std::string& path, const std::string& text);

// Copies `templ` onto `path` only when `path` does not exist at all. Errors are ignored: the
// file then stays missing and its reader deals with that.
void CopyTemplateIfMissing(const std::string& path, const std::string& templ);

// Keeps a copy of a file that could not be loaded, as "<path>.bad-<YYYYmmdd-HHMMSS>", before
// anything saves over it. Returns the copy's path, or empty when there was nothing to keep.
std::string KeepBadCopy(const std::string& path, long long unix_seconds);

}  // namespace ZorvWeb

// Feeds arbitrary text to the reader of the script-set file (js.d) in an application folder of
// its own. What it loads must save and read back to the same sets; an unreadable file must be
// kept beside the original before anything can save over it.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool/tool.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

fs::path& AppDir() {
  static fs::path dir;
  return dir;
}

void RemoveAppDir() {
  std::error_code ec;
  fs::remove_all(AppDir(), ec);
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  Check(static_cast<bool>(out));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes every file of the folder but js.d; each must be a kept copy holding `kept` byte for
// byte. Returns how many there were.
int RemoveKeptCopies(const std::string& kept) {
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(AppDir())) {
    if (entry.path().filename() == "js.d") continue;
    Check(entry.path().filename().string().starts_with("js.d.bad-"));
    Check(ReadFile(entry.path()) == kept);
    ++copies;
    fs::remove_all(entry.path());
  }
  return copies;
}

struct Set {
  std::string name, all, all1, all2, all3, all4, all5;
  bool operator==(const Set&) const = default;
};

std::vector<Set> Loaded() {
  std::vector<Set> out;
  for (const auto& s : *ZorvWeb::mytool.mdWiewMode->JctextItems()) {
    out.push_back({s->JSName(), s->JSall(), s->JSall1(), s->JSall2(), s->JSall3(), s->JSall4(), s->JSall5()});
  }
  return out;
}

std::vector<Set> LoadFresh() {
  ZorvWeb::mytool = ZorvWeb::Tool();
  ZorvWeb::mytool.SetExeDir(AppDir().string());
  ZorvWeb::mytool.jsdload();
  return Loaded();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORV_LOG", "error", 0);  // each refused file is logged; not worth the noise here
  // Every save is synced to disk; in memory that costs nothing.
  std::error_code ec;
  std::string tmpl = (fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp") + std::string("/zorv-fuzz-jsd-XXXXXX");
  Check(::mkdtemp(tmpl.data()) != nullptr);
  AppDir() = tmpl;
  std::atexit(RemoveAppDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  WriteFile(AppDir() / "js.d", text);
  const std::vector<Set> first = LoadFresh();
  Check(RemoveKeptCopies(text) <= 1);

  // What was loaded saves and loads back unchanged, and is no longer a damaged file.
  Check(ZorvWeb::mytool.SaveJsd());
  const std::string saved = ReadFile(AppDir() / "js.d");
  const std::vector<Set> again = LoadFresh();
  Check(RemoveKeptCopies(saved) == 0);
  Check(again == first);
  ZorvWeb::mytool = ZorvWeb::Tool();
  return 0;
}

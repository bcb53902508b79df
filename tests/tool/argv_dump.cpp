// Test helper: writes its arguments, the forwarder's credential variables and its working
// folder, and whether descriptor LEAK_FD reached it, to the file named by ARGV_DUMP_FILE, one per line, then waits to be ended.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGV_DUMP_FILE");
  if (!out) return 2;
  std::FILE* f = std::fopen(out, "w");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "arg:%s\n", argv[i]);
  for (const char* v : {"QUDO_USER", "QUDO_PASS"}) {
    const char* value = std::getenv(v);
    std::fprintf(f, "%s=%s\n", v, value ? value : "(unset)");
  }
  std::fprintf(f, "cwd:%s\n", std::filesystem::current_path().c_str());
  const char* fd = std::getenv("LEAK_FD");
  std::fprintf(f, "leak:%s\n", fd && ::fcntl(std::atoi(fd), F_GETFD) != -1 ? "open" : "closed");
  std::fclose(f);
  for (;;) ::pause();
}

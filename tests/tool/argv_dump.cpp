// Test helper: writes its arguments, the forwarder's credential variables and its working
// folder, and whether descriptor LEAK_FD reached it, to the file named by ARGV_DUMP_FILE, one
// per line, then waits to be ended. With IGNORE_TERM set it ignores SIGTERM (before writing),
// so that only a kill ends it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  if (std::getenv("IGNORE_TERM")) ::signal(SIGTERM, SIG_IGN);
  // Looked at before anything is opened here, which could take the same number.
  const char* fd = std::getenv("LEAK_FD");
  const bool leaked = fd && ::fcntl(std::atoi(fd), F_GETFD) != -1;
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
  std::fprintf(f, "leak:%s\n", leaked ? "open" : "closed");
  std::fclose(f);
  for (;;) ::pause();
}

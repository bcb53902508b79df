#pragma once
// The program as a real process in an application folder of the test's own, with an
// environment the test chooses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "folder_removal.h"

extern char** environ;

namespace ZorvWeb::testing {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bounded wait for a condition; never a pass by time alone.
inline bool WaitUntil(const std::function<bool()>& cond, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// A folder with the program, its templates, and a `dd.d` template written with white space:
// the program's own save is compact, so a save shows. Returns the template as written.
inline std::string MakeAppFolder(const std::filesystem::path& app, const std::filesystem::path& exe) {
  std::filesystem::create_directories(app);
  std::filesystem::copy(std::filesystem::path(ZORV_SOURCE_DIR) / "assets/app", app,
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(exe, app / "zorvweb");
  const std::string templ = " " + boost::json::serialize(boost::json::parse(ReadFile(app / "dd.d"))) + "\n";
  std::ofstream(app / "dd.d", std::ios::binary) << templ;
  return templ;
}

// A scratch folder for runs of the program: `root` holds the application folder `app` and a
// private runtime folder `runtime` (0700). `templ` is the data template MakeAppFolder wrote.
struct ProgramFolders {
  std::filesystem::path root, app, runtime;
  std::string templ;
  // `pattern` as for mkdtemp; false when no folder could be made.
  bool Make(std::string pattern, const std::filesystem::path& exe) {
    if (!::mkdtemp(pattern.data())) return false;
    root = pattern;
    app = root / "app";
    runtime = root / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    templ = MakeAppFolder(app, exe);
    return true;
  }
  void Remove() const { RemoveWhenUnused(root); }
  // The variables of a run on the X display `display` that touches none of the user's own
  // desktop: its settings, caches and data stay under `root`.
  std::map<std::string, std::optional<std::string>> DesktopEnvironment(const std::string& display,
                                                                       const std::string& log) const {
    return {
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"ZORV_LOG", log},
        {"GSETTINGS_BACKEND", "memory"},
        {"GTK_A11Y", "none"},
        {"NO_AT_BRIDGE", "1"},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
    };
  }
};

// A test whose program runs from fresh ProgramFolders: made from `pattern` (as for mkdtemp)
// with the program `exe` before each test, removed once unused after it. The folders, as
// the base of the fixture, are the last of it to go.
class ProgramFoldersTest : public ::testing::Test {
 protected:
  ProgramFoldersTest(std::string pattern, std::filesystem::path exe)
      : pattern_(std::move(pattern)), exe_(std::move(exe)) {}
  void SetUp() override { ASSERT_TRUE(folders.Make(pattern_, exe_)); }
  void TearDown() override { folders.Remove(); }

  ProgramFolders folders;
  const std::filesystem::path& root = folders.root;
  const std::filesystem::path& app = folders.app;
  const std::string& templ = folders.templ;

 private:
  std::string pattern_;
  std::filesystem::path exe_;
};

class ProgramProcess {
 public:
  // `env`: variables to set (a value) or to remove (no value) from this process's own.
  ProgramProcess(const std::filesystem::path& exe, const std::map<std::string, std::optional<std::string>>& env,
                 const std::filesystem::path& err)
      : err_(err) {
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (env.count(kv.substr(0, kv.find('=')))) continue;
      strings.push_back(kv);
    }
    for (const auto& [k, v] : env) {
      if (v) strings.push_back(k + "=" + *v);
    }
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  std::string Errors() const { return ReadFile(err_); }
  // Exit status (128 + signal when killed), or -1 when it has not ended within 20 s.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  bool Said(const std::string& text) const { return Errors().find(text) != std::string::npos; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path err_;
};

}  // namespace ZorvWeb::testing

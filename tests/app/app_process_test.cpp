// The program as a real process, in an application folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Proc {
  pid_t pid = -1;
  fs::path err_file;

  Proc(const fs::path& exe, const fs::path& runtime, const fs::path& err) : err_file(err) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string_view kv(*e);
      // Headless: the program's own runtime folder, and no display to open windows on.
      if (kv.rfind("XDG_RUNTIME_DIR=", 0) == 0 || kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0)
        continue;
      env_strings.emplace_back(kv);
    }
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Exit status, or -1 when it has not ended within the bound.
  int Wait(std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  ~Proc() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(AppProcess, SecondStartPointsAtTheFirstAndTheFirstSavesOnSigterm) {
  char tmpl[] = "/tmp/zorv-appproc-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path app = root / "应用";
  const fs::path runtime = root / "run";
  fs::create_directories(app);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::copy(fs::path(ZORV_SOURCE_DIR) / "assets/app", app, fs::copy_options::recursive);
  fs::copy_file(ZORVWEB_EXE, app / "zorvweb");
  // A template with white space: the program's own save is compact, so a save shows.
  const std::string templ = boost::json::serialize(boost::json::parse(Read(app / "dd.d")));
  std::ofstream(app / "dd.d", std::ios::binary) << " " << templ << "\n";

  Proc first(app / "zorvweb", runtime, root / "first.err");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime / "zorvweb" / "zorvweb.sock"); })) << Read(root / "first.err");
  ASSERT_TRUE(fs::exists(app / "d.d"));
  const std::string before = Read(app / "d.d");
  EXPECT_EQ(before, " " + templ + "\n");

  Proc second(app / "zorvweb", runtime, root / "second.err");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_NE(Read(root / "second.err").find("程序已在运行中！在右下角找！"), std::string::npos);
  EXPECT_EQ(Read(app / "d.d"), before);  // the second copy changed nothing

  ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0);
  const std::string after = Read(app / "d.d");
  EXPECT_NE(after, before);
  const auto saved = boost::json::parse(after).as_object();
  EXPECT_EQ(saved.at("web2").as_array().size(), 2u);  // the two default profiles
  EXPECT_EQ(Read(root / "first.err").find("导入失败"), std::string::npos);
  fs::remove_all(root);
}

#include "platform/posix/instance_lock_posix.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_dispatcher.h"

extern char** environ;

namespace fs = std::filesystem;
using ZorvWeb::platform::LockResult;
using ZorvWeb::platform::posix::PosixInstanceLock;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

// Every test's folders live under one root of its own, removed at the end.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorv-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
    EXPECT_FALSE(fs::exists(root)) << ec.message();
  }
  fs::path Folder(const std::string& name = "rt") const { return root / name; }

  SimDispatcher d;
  fs::path root;
};

// Environment variables set for one test and put back afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    if (const char* old = std::getenv(name)) {
      saved_.emplace_back(name, std::string(old));
    } else {
      saved_.emplace_back(name, std::nullopt);
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first copy, as a real process. Reads its first line of output.
struct Holder {
  pid_t pid = -1;
  FILE* out = nullptr;

  Holder(const fs::path& folder, bool window, const fs::path& app_folder = {}) {
    int pipefd[2];
    EXPECT_EQ(::pipe(pipefd), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::string f = folder.string(), w = window ? "1" : "0", a = app_folder.string();
    char* argv[] = {const_cast<char*>(ZORV_LOCK_HOLDER), f.data(), w.data(), app_folder.empty() ? nullptr : a.data(),
                    nullptr};
    EXPECT_EQ(::posix_spawn(&pid, ZORV_LOCK_HOLDER, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    out = ::fdopen(pipefd[0], "r");
  }
  std::string Line() {
    char buf[64] = {};
    if (!std::fgets(buf, sizeof buf, out)) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Holder() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
};

}  // namespace

TEST_F(InstanceLockTest, FirstCopyAcquiresAndTheFolderIsPrivate) {
  const auto folder = Folder();
  PosixInstanceLock lock(d, folder);
  EXPECT_EQ(lock.TryAcquire({}), LockResult::Acquired);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceLockTest, SecondProcessFindsTheFirstAndAsksItToShow) {
  const auto folder = Folder();
  {
    Holder first(folder, /*window=*/true);
    ASSERT_EQ(first.Line(), "ready");

    PosixInstanceLock second(d, folder);
    EXPECT_EQ(second.TryAcquire({}), LockResult::HeldElsewhere);
    EXPECT_TRUE(second.PeerHasWindow());
    second.AskPeerToShow();
    EXPECT_EQ(first.Line(), "shown");
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The first copy took its socket with it, and the lock is free again.
  EXPECT_FALSE(fs::exists(folder / "zorvweb.sock"));
  PosixInstanceLock third(d, folder);
  EXPECT_EQ(third.TryAcquire({}), LockResult::Acquired);
}

TEST_F(InstanceLockTest, FirstCopyStillStartingHasNoWindow) {
  const auto folder = Folder();
  Holder first(folder, /*window=*/false);
  ASSERT_EQ(first.Line(), "ready");
  PosixInstanceLock second(d, folder);
  EXPECT_EQ(second.TryAcquire({}), LockResult::HeldElsewhere);
  EXPECT_FALSE(second.PeerHasWindow());
}

TEST_F(InstanceLockTest, AFolderThatIsNotOursFailsAndSaysWhy) {
  const auto folder = Folder();
  // A symlink planted where the folder should be is refused, not followed.
  fs::create_symlink("/tmp", folder);
  PosixInstanceLock lock(d, folder);
  EXPECT_EQ(lock.TryAcquire({}), LockResult::Failed);
  EXPECT_NE(lock.Problem().find(folder.string() + " is not a folder"), std::string::npos) << lock.Problem();
}

// The data's guard holds across users and sessions: a copy with a runtime folder of its own
// (as another user's is) finds the folder taken, and its own lock is not kept.
TEST_F(InstanceLockTest, TwoCopiesNeverRunOnOneApplicationFolder) {
  const auto app = root / "app";
  fs::create_directories(app);
  {
    Holder first(Folder("rt-first"), /*window=*/true, app);
    ASSERT_EQ(first.Line(), "ready");

    PosixInstanceLock other(d, Folder("rt-other"));
    EXPECT_EQ(other.TryAcquire(app), LockResult::FolderInUse);
    // The other copy's own lock went with the refusal: its user can start elsewhere.
    PosixInstanceLock elsewhere(d, Folder("rt-other"));
    EXPECT_EQ(elsewhere.TryAcquire(root), LockResult::Acquired);

    // Nothing asked the first copy to show itself.
    ::kill(first.pid, SIGTERM);
    first.Wait();
    EXPECT_EQ(first.Line(), "");
  }
  PosixInstanceLock after(d, Folder("rt-after"));
  EXPECT_EQ(after.TryAcquire(app), LockResult::Acquired);
}

// Without XDG_RUNTIME_DIR the folder in the temporary folder has a name any user can take
// first. Taken, it is left alone and a folder in the home folder is used; when that cannot be
// had either, the lock fails and says why.
TEST_F(InstanceLockTest, ATakenTemporaryFolderFallsBackToTheHomeFolder) {
  const auto tmp = root / "tmp";
  const auto home = root / "home";
  fs::create_directories(tmp);
  fs::create_directories(home);
  const auto taken = tmp / ("zorvweb-" + std::to_string(::getuid()));
  std::string taken_because;
  if (::geteuid() == 0) {
    fs::create_directories(taken);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    taken_because = taken.string() + " belongs to another user (uid 65534)";
  } else {
    fs::create_symlink("/tmp", taken);  // taken the only way a test without root can
    taken_because = taken.string() + " is not a folder";
  }
  ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("TMPDIR", tmp.c_str());
  env.Set("HOME", home.c_str());

  const auto fallback = home / ".cache" / "zorvweb-run";
  {
    PosixInstanceLock first(d);
    ASSERT_EQ(first.TryAcquire({}), LockResult::Acquired) << first.Problem();
    EXPECT_EQ(first.Folder(), fallback);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // Every copy of the user comes to the same place.
    PosixInstanceLock second(d);
    EXPECT_EQ(second.TryAcquire({}), LockResult::HeldElsewhere);
  }
  struct stat taken_st {};
  ASSERT_EQ(::lstat(taken.c_str(), &taken_st), 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(taken_st.st_uid, 65534u);  // left alone
  }

  fs::remove_all(fallback);
  fs::create_symlink("/tmp", fallback);
  PosixInstanceLock nowhere(d);
  EXPECT_EQ(nowhere.TryAcquire({}), LockResult::Failed);
  EXPECT_NE(nowhere.Problem().find(taken_because), std::string::npos) << nowhere.Problem();
  EXPECT_NE(nowhere.Problem().find(fallback.string() + " is not a folder"), std::string::npos) << nowhere.Problem();
}

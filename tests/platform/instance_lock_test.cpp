#include "platform/posix/instance_lock_posix.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/sim/sim_dispatcher.h"

extern char** environ;

namespace fs = std::filesystem;
using ZorvWeb::platform::LockResult;
using ZorvWeb::platform::posix::PosixInstanceLock;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

fs::path TempFolder() {
  char tmpl[] = "/tmp/zorv-lock-XXXXXX";
  return fs::path(::mkdtemp(tmpl)) / "rt";
}

// The first copy, as a real process. Reads its first line of output.
struct Holder {
  pid_t pid = -1;
  FILE* out = nullptr;

  Holder(const fs::path& folder, bool window) {
    int pipefd[2];
    EXPECT_EQ(::pipe(pipefd), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    std::string f = folder.string(), w = window ? "1" : "0";
    char* argv[] = {const_cast<char*>(ZORV_LOCK_HOLDER), f.data(), w.data(), nullptr};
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

TEST(InstanceLock, FirstCopyAcquiresAndTheFolderIsPrivate) {
  SimDispatcher d;
  const auto folder = TempFolder();
  PosixInstanceLock lock(d, folder);
  EXPECT_EQ(lock.TryAcquire(), LockResult::Acquired);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceLock, SecondProcessFindsTheFirstAndAsksItToShow) {
  SimDispatcher d;
  const auto folder = TempFolder();
  Holder first(folder, /*window=*/true);
  ASSERT_EQ(first.Line(), "ready");

  PosixInstanceLock second(d, folder);
  EXPECT_EQ(second.TryAcquire(), LockResult::HeldElsewhere);
  EXPECT_TRUE(second.PeerHasWindow());
  second.AskPeerToShow();
  EXPECT_EQ(first.Line(), "shown");
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Once the first copy has gone, the lock is free again.
  PosixInstanceLock third(d, folder);
  EXPECT_EQ(third.TryAcquire(), LockResult::Acquired);
}

TEST(InstanceLock, FirstCopyStillStartingHasNoWindow) {
  SimDispatcher d;
  const auto folder = TempFolder();
  Holder first(folder, /*window=*/false);
  ASSERT_EQ(first.Line(), "ready");
  PosixInstanceLock second(d, folder);
  EXPECT_EQ(second.TryAcquire(), LockResult::HeldElsewhere);
  EXPECT_FALSE(second.PeerHasWindow());
}

TEST(InstanceLock, AFolderThatIsNotOursFails) {
  SimDispatcher d;
  const auto folder = TempFolder();
  fs::create_directories(folder.parent_path());
  // A symlink planted where the folder should be is refused, not followed.
  fs::create_symlink("/tmp", folder);
  PosixInstanceLock lock(d, folder);
  EXPECT_EQ(lock.TryAcquire(), LockResult::Failed);
}

// Two real copies of the program and the data they share, and a runtime folder that another
// user has taken first.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/program_process.h"

namespace fs = std::filesystem;
using ZorvWeb::testing::ProgramFoldersTest;
using ZorvWeb::testing::ProgramProcess;
using ZorvWeb::testing::ReadFile;
using ZorvWeb::testing::WaitUntil;

namespace {

class AppFolderLockTest : public ProgramFoldersTest {
 protected:
  AppFolderLockTest() : ProgramFoldersTest("/tmp/zorv-applock-XXXXXX", ZORVWEB_EXE) {}
  // Headless, with the given runtime folder (none: the program picks its own).
  std::map<std::string, std::optional<std::string>> Env(const std::optional<fs::path>& runtime) const {
    std::map<std::string, std::optional<std::string>> env = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"ZORV_LOG", "app:info"},
        {"XDG_RUNTIME_DIR", std::nullopt}};
    if (runtime) {
      fs::create_directories(*runtime);
      fs::permissions(*runtime, fs::perms::owner_all);
      env["XDG_RUNTIME_DIR"] = runtime->string();
    }
    return env;
  }
};

}  // namespace

// A copy with a runtime folder of its own (another user's, or another session's) cannot be
// asked to show itself, but it must never run on the same data.
TEST_F(AppFolderLockTest, ASecondCopyOutOfReachOnTheSameFolderDoesNotStart) {
  ProgramProcess first(app / "zorvweb", Env(root / "run-first"), root / "first.err");
  ASSERT_TRUE(WaitUntil([&] { return first.Said("running headless"); })) << first.Errors();
  const std::string before = ReadFile(app / "d.d");

  ProgramProcess second(app / "zorvweb", Env(root / "run-second"), root / "second.err");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(second.Said("[warning] 提示: 程序已在运行中！在右下角找！")) << second.Errors();
  EXPECT_FALSE(second.Said("started from")) << second.Errors();  // it loaded nothing
  EXPECT_EQ(ReadFile(app / "d.d"), before);

  ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(first.Said("asked to show the main window")) << first.Errors();
  EXPECT_NE(ReadFile(app / "d.d"), templ);  // the first copy's exit save

  // With the first copy gone, the folder is free for the other one.
  ProgramProcess third(app / "zorvweb", Env(root / "run-second"), root / "third.err");
  EXPECT_TRUE(WaitUntil([&] { return third.Said("running headless"); })) << third.Errors();
}

// Without XDG_RUNTIME_DIR, a runtime folder in the temporary folder that another user took
// first is named, and the program starts from a folder in the home folder; when that cannot
// be had either, it says why it does not start.
TEST_F(AppFolderLockTest, ARuntimeFolderTakenByAnotherUserIsSaidAndAvoided) {
  const fs::path tmp = root / "tmp", home = root / "home";
  fs::create_directories(tmp);
  fs::create_directories(home);
  const fs::path taken = tmp / ("zorvweb-" + std::to_string(::getuid()));
  std::string why;
  if (::geteuid() == 0) {
    fs::create_directories(taken);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    why = taken.string() + " belongs to another user (uid 65534)";
  } else {
    fs::create_symlink("/tmp", taken);
    why = taken.string() + " is not a folder";
  }
  auto env = Env(std::nullopt);
  env["TMPDIR"] = tmp.string();
  env["HOME"] = home.string();
  const fs::path fallback = home / ".cache" / "zorvweb-run";
  {
    ProgramProcess program(app / "zorvweb", env, root / "fallback.err");
    ASSERT_TRUE(WaitUntil([&] { return program.Said("running headless"); })) << program.Errors();
    EXPECT_TRUE(program.Said(why + "; using " + fallback.string() + " instead")) << program.Errors();
    EXPECT_TRUE(fs::exists(fallback / "zorvweb.sock"));
    ASSERT_EQ(::kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.Wait(), 0);
  }

  fs::remove_all(fallback);
  fs::create_symlink("/tmp", fallback);
  ProgramProcess refused(app / "zorvweb", env, root / "refused.err");
  EXPECT_EQ(refused.Wait(), 0);
  EXPECT_TRUE(refused.Said("[error] 提示！: 程序无法启动：" + why)) << refused.Errors();
  EXPECT_TRUE(refused.Said(fallback.string() + " is not a folder")) << refused.Errors();
}

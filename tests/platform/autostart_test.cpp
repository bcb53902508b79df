/*
 * Checks the autostart entry first as text, against literal strings and by reading it back through
 * GLib, then on disk by switching it on and off in a temporary folder. The disk tests share a
 * fixture that makes a fresh folder for each test and removes it afterwards. AutostartPosix takes
 * its folder from the constructor or, without an argument, from XDG_CONFIG_HOME. Written files are
 * compared with AutostartEntryText, so the text tests cover the format and the disk tests cover
 * where and when it is written.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/autostart.h"
#include "platform/posix/autostart_posix.h"

namespace {

using ZorvWeb::platform::AutostartEntryText;
using ZorvWeb::platform::AutostartExecValue;

// What a desktop session reads back: the key file's string unescaping, then the quoting of
// the Exec line, then "%%" as a literal "%".
std::string ReadBackExecutable(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  EXPECT_NE(exec, nullptr);
  // EXPECT_NE only records the failure and goes on, so this return keeps a null string from
  // reaching the shell parser.
  if (!exec) return {};
  gint argc = 0;
  gchar** argv = nullptr;
  const bool parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
  g_free(exec);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(argc, 1);
  std::string out;
  if (parsed && argc >= 1) {
    for (const char* p = argv[0]; *p; ++p) {
      out.push_back(*p);
      // The first "%" is already copied, so skipping the second turns "100%%" into "100%". A
      // single "%" would be kept as it is, which is why the exact text is compared separately.
      if (p[0] == '%' && p[1] == '%') ++p;
    }
  }
  g_strfreev(argv);
  return out;
}

TEST(AutostartEntry, ExecIsQuotedAndEscaped) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // Two layers of escaping add up here. Quoting for Exec turns "$" into "\$", and key file
  // escaping then doubles the backslash, giving "\\$". A backslash in the path becomes two in the
  // first layer and four in the second. "%" is doubled once, with no backslash.
  const Case cases[] = {
      {"/opt/zorv/zorvweb", R"("/opt/zorv/zorvweb")"},
      {"/home/a b/My Apps/zorvweb", R"("/home/a b/My Apps/zorvweb")"},
      {"/home/x/\"q\"/zorvweb", R"("/home/x/\\"q\\"/zorvweb")"},
      {"/home/x/100%/zorvweb", R"("/home/x/100%%/zorvweb")"},
      {"/home/x/%f/zorvweb", R"("/home/x/%%f/zorvweb")"},
      {"/home/x/$HOME`id`/zorvweb", R"("/home/x/\\$HOME\\`id\\`/zorvweb")"},
      {"/home/x/back\\slash/zorvweb", R"("/home/x/back\\\\slash/zorvweb")"},
      {"/home/用户/浏览器/zorvweb", R"("/home/用户/浏览器/zorvweb")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutostartExecValue(c.path), c.exec) << c.path;
    EXPECT_EQ(ReadBackExecutable(AutostartEntryText(c.path)), c.path) << c.path;
  }
}

TEST(AutostartEntry, EntryIsAnApplicationNamedForTheProgram) {
  const std::string text = AutostartEntryText("/a b/zorvweb");
  // rfind with position 0 can match only at the very start, so this is a prefix test: the group
  // header must be the first line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=ZorvWeb\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/a b/zorvweb\"\n"), std::string::npos);
}

class AutostartPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zorv-autostart-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir;
};

TEST_F(AutostartPosixTest, OnWritesTheEntryOffRemovesOnlyIt) {
  const auto folder = dir / "config" / "autostart";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "other.desktop") << "[Desktop Entry]\n";
  ZorvWeb::platform::posix::AutostartPosix autostart(folder.string());
  EXPECT_FALSE(autostart.IsSet());
  ASSERT_TRUE(autostart.Set(true, "/opt/my apps/zorvweb"));
  EXPECT_TRUE(autostart.IsSet());
  EXPECT_EQ(Read(folder / "ZorvWeb.desktop"), AutostartEntryText("/opt/my apps/zorvweb"));
  // Switching on again writes the current path.
  ASSERT_TRUE(autostart.Set(true, "/opt/new/zorvweb"));
  EXPECT_EQ(Read(folder / "ZorvWeb.desktop"), AutostartEntryText("/opt/new/zorvweb"));
  ASSERT_TRUE(autostart.Set(false, "/opt/new/zorvweb"));
  EXPECT_FALSE(autostart.IsSet());
  EXPECT_TRUE(std::filesystem::exists(folder / "other.desktop"));
  // Off with no entry is no error.
  EXPECT_TRUE(autostart.Set(false, "/opt/new/zorvweb"));
  // Only other.desktop may be left, so this would also catch a temporary or backup file left
  // behind by the writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(AutostartPosixTest, FolderComesFromXdgConfigHomeAndIsMadeWhenMissing) {
  // Copied into a string because setenv may invalidate what getenv returned. An empty value and an
  // unset variable look the same from here on, and both are restored as unset.
  const std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  ZorvWeb::platform::posix::AutostartPosix autostart;
  EXPECT_EQ(autostart.EntryPath(), (dir / "cfg" / "autostart" / "ZorvWeb.desktop").string());
  EXPECT_TRUE(autostart.Set(true, "/x/zorvweb"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cfg" / "autostart" / "ZorvWeb.desktop"));
  if (old.empty()) {
    ::unsetenv("XDG_CONFIG_HOME");
  } else {
    ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  }
}

TEST_F(AutostartPosixTest, AnUnwritableFolderIsReportedAndLeavesNoEntry) {
  // A path below a regular file cannot be created by any user, so the failure does not depend on
  // permissions, which root would pass.
  std::ofstream(dir / "file") << "x";
  // A file where the folder should be.
  ZorvWeb::platform::posix::AutostartPosix autostart((dir / "file" / "autostart").string());
  EXPECT_FALSE(autostart.Set(true, "/x/zorvweb"));
  EXPECT_FALSE(autostart.IsSet());
}

}  // namespace

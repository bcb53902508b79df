// The program against displays that fail: one that is gone or never answers at start, and
// one that is lost while the program runs. It says so, and it never crashes or loses d.d.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/program_process.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using ZorvWeb::testing::MakeAppFolder;
using ZorvWeb::testing::ProgramFoldersTest;
using ZorvWeb::testing::ProgramProcess;
using ZorvWeb::testing::ReadFile;
using ZorvWeb::testing::UnansweringDisplay;
using ZorvWeb::testing::WaitUntil;
using ZorvWeb::testing::Xvfb;

namespace {

class AppDisplayTest : public ProgramFoldersTest {
 protected:
  AppDisplayTest() : ProgramFoldersTest("/tmp/zorv-appdisplay-XXXXXX", ZORVWEB_EXE) {}
  std::unique_ptr<ProgramProcess> Start(const std::string& display) {
    return std::make_unique<ProgramProcess>(app / "zorvweb", folders.DesktopEnvironment(display, "app:info"),
                                            root / "zorvweb.err");
  }
  // The orderly exit's save: the compact form, where the template had white space.
  bool Saved() const {
    const std::string now = ReadFile(app / "d.d");
    return !now.empty() && now != templ;
  }
};

}  // namespace

TEST_F(AppDisplayTest, ADisplayThatFailsAtStartIsReportedAndTheProgramRunsWithoutWindows) {
  const struct {
    const char* name;
    bool listening;
    std::string (*says)(const std::string& display);
  } cases[] = {
      {"nothing behind the number", false, [](const std::string& d) { return "cannot open the display " + d; }},
      {"a server that never answers", true, [](const std::string& d) { return "the display " + d + " does not answer"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(app / "d.d");
    UnansweringDisplay display(c.listening);
    ASSERT_FALSE(display.Display().empty());
    auto program = Start(display.Display());
    // Headless, it still starts and runs until told to end. The program gives a display 10 s
    // to answer; the bound here leaves a busy machine room beyond that.
    ASSERT_TRUE(WaitUntil([&] { return program->Said("running headless"); }, std::chrono::seconds(90)))
        << program->Errors();
    EXPECT_TRUE(program->Said(c.says(display.Display()) + "; running without windows"))
        << program->Errors();
    EXPECT_FALSE(program->Said("running with windows")) << program->Errors();
    ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
    EXPECT_EQ(program->Wait(), 0) << program->Errors();
    EXPECT_TRUE(Saved());
  }
}

TEST_F(AppDisplayTest, ADisplayLostWhileRunningEndsTheProgramThroughTheOrderlyExit) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start(root / "xvfb.log")) << xvfb.Problem();
  auto program = Start(xvfb.Display());
  ASSERT_TRUE(WaitUntil([&] { return program->Said("running with windows"); })) << program->Errors();

  xvfb.Stop();
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
  EXPECT_TRUE(program->Said("lost the connection to the display " + xvfb.Display())) << program->Errors();
  EXPECT_TRUE(Saved());
}

// GTK 4 counts a failed start as done, so a later gtk_init_check() says yes with no display
// and the first widget crashes. The toolkit start must not be fooled by that.
TEST(ToolkitStart, AFailedStartIsNotTakenForARunningToolkit) {
  char tmpl[] = "/tmp/zorv-toolkit-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  {
    UnansweringDisplay gone(false);
    ASSERT_FALSE(gone.Display().empty());
    ::setenv("DISPLAY", gone.Display().c_str(), 1);
    EXPECT_FALSE(gtk_init_check());  // an earlier start that failed
    std::string problem;
    EXPECT_FALSE(ZorvWeb::platform::gtk::InitToolkit(&problem));
    EXPECT_NE(problem.find(gone.Display()), std::string::npos) << problem;
    EXPECT_EQ(gdk_display_get_default(), nullptr);
  }
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start(root / "xvfb.log")) << xvfb.Problem();
  ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
  std::string problem;
  ASSERT_TRUE(ZorvWeb::platform::gtk::InitToolkit(&problem)) << problem;
  ASSERT_NE(gdk_display_get_default(), nullptr);
  {
    Gtk::MessageDialog dialog("提示", false, Gtk::MessageType::INFO, Gtk::ButtonsType::OK);
    EXPECT_EQ(dialog.get_display()->gobj(), gdk_display_get_default());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/processes_posix.h"
#include "platform/sim/sim_processes.h"
#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
using Fields = std::vector<std::string>;

TEST(ProxyText, SplittersKeepInnerEmptiesAndDropTheTrailingOne) {
  EXPECT_EQ(Tool::Split("a||b|", '|'), (Fields{"a", "", "b"}));
  EXPECT_EQ(Tool::Split("", '|'), Fields{});
  EXPECT_EQ(Tool::Split("|", '|'), Fields{""});
  EXPECT_EQ(Tool::Split("1.2.3.4|80|u|", '|'), (Fields{"1.2.3.4", "80", "u"}));  // empty password: 3 fields
  EXPECT_EQ(Tool::SplitLines("a\r\n\r\nb\n"), (Fields{"a", "", "b"}));
  EXPECT_EQ(Tool::SplitLines("a\r\r\nb"), (Fields{"a", "b"}));
  EXPECT_EQ(Tool::SplitLines(""), Fields{});
  EXPECT_EQ(Tool::SplitWide("确定|取消"), (Fields{"确定", "取消"}));
  EXPECT_EQ(Tool::ToLowerUtf8("SOCKS5 Ä"), "socks5 Ä");
}

TEST(ProxyText, ColonFormBecomesFourFieldsWithoutCredentials) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"1.2.3.4:8080", "1.2.3.4|8080| | "},
      {"1.2.3.4|8080|user|pa:ss", "1.2.3.4|8080|user|pa:ss"},  // a colon inside a password stays
      {"1.2.3.4:8080:u:p", "1.2.3.4:8080:u:p"},
      {"host:", "host:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tool::NormalizeProxyText(c.in), c.out) << c.in;
}

class ProxyHelperTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.processes = &processes;
  }
  platform::sim::SimProcesses processes;
};

TEST_F(ProxyHelperTest, CommandLineCarriesNoCredentials) {
  struct Case {
    const char* proxy;
    const char* scheme;
    const char* port;
    Fields args;
    std::string user, pass;
  };
  const Case cases[] = {
      {"1.2.3.4|8080|bob|secret", "http", "9400",
       {"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:8080"}, "bob", "secret"},
      {"1.2.3.4|1080| |ignored", "socks5", "9402",
       {"-L", "socks5://127.0.0.1:9402", "-F", "socks5://1.2.3.4:1080"}, "", ""},
      {"h|1|u:s@x|p@s:s|extra", "http", "9401", {"-L", "http://127.0.0.1:9401", "-F", "http://h:1"}, "u:s@x",
       "p@s:s"},
  };
  for (const auto& c : cases) {
    const auto rec = mytool.StartProxyHelper(c.proxy, c.scheme, c.port);
    ASSERT_NE(rec.pid, 0) << c.proxy;
    const auto& req = processes.All().at(rec.pid).request;
    EXPECT_EQ(req.executable, (app_dir / "qudo").string());
    EXPECT_EQ(req.working_dir, app_dir.string());
    EXPECT_EQ(req.args, c.args) << c.proxy;
    const std::vector<std::pair<std::string, std::string>> env = {{"QUDO_USER", c.user}, {"QUDO_PASS", c.pass}};
    EXPECT_EQ(req.env, env) << c.proxy;
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProxyHelperTest, FewerThanFourFieldsIsAFormatError) {
  for (const char* proxy : {"1.2.3.4|8080|user|", "1.2.3.4:8080:u:p", ""}) {
    boxes.Clear();
    EXPECT_EQ(mytool.StartProxyHelper(proxy, "http", "9400").pid, 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "代理格式错误: 需要4个以上字段(ip|port|user|pass！");
    EXPECT_EQ(boxes.Shown()[0].caption, "提示");
    EXPECT_EQ(boxes.Shown()[0].flags, 48u);
  }
  EXPECT_TRUE(processes.All().empty());
}

TEST_F(ProxyHelperTest, StartFailureAndStopsReportOnStandardOutput) {
  processes.FailNextSpawn(2);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(mytool.StartProxyHelper("h|1| | ", "http", "9400").pid, 0);
  const auto running = mytool.StartProxyHelper("h|1| | ", "http", "9401");
  const auto exited = mytool.StartProxyHelper("h|1| | ", "http", "9402");
  processes.Exit(exited.pid, 1);
  mytool.StopProxyHelper(running);
  mytool.StopProxyHelper(exited);
  mytool.StopProxyHelper({});  // nothing started: nothing said
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to start 3proxy: Error code = 2\n"
            "Process terminated successfully.\n"
            "Process already exited. Exit code: 1\n");
  EXPECT_TRUE(processes.Running().empty());
}

TEST_F(ProxyHelperTest, StopAllEndsOnlyThisInstallationsForwarders) {
  mytool.StartProxyHelper("h|1| | ", "http", "9400");
  mytool.StartProxyHelper("h|1| | ", "http", "9401");
  platform::SpawnRequest other;
  other.executable = "/usr/bin/other";
  const int other_pid = processes.Spawn(other).pid;
  EXPECT_EQ(mytool.StopAllProxyHelpers(), 2);
  EXPECT_EQ(processes.Running(), std::vector<int>{other_pid});
}

// The real process backend: arguments stay whole, credentials arrive in the environment,
// no descriptor leaks, and a stopped process leaves no zombie.
TEST_F(ToolTest, RealForwarderStartAndStop) {
  platform::posix::PosixProcesses processes;
  mytool.services.processes = &processes;
  std::filesystem::copy_file(ARGV_DUMP_EXE, app_dir / "qudo");
  const auto dump = app_dir / "dump.txt";
  ::setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
  ::setenv("QUDO_PASS", "inherited-must-not-leak", 1);
  const int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  ::setenv("LEAK_FD", std::to_string(leaked).c_str(), 1);

  const auto rec = mytool.StartProxyHelper("10.0.0.1|3128|us er|p \"w\" d", "http", "9405");
  ::close(leaked);
  ::unsetenv("QUDO_PASS");
  ASSERT_NE(rec.pid, 0);
  for (int i = 0; i < 500 && ReadBytes(dump).find("leak:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadBytes(dump), "arg:-L\narg:http://127.0.0.1:9405\narg:-F\narg:http://10.0.0.1:3128\n"
                             "QUDO_USER=us er\nQUDO_PASS=p \"w\" d\ncwd:" + app_dir.string() + "\nleak:closed\n");
  const std::string cmdline = ReadBytes("/proc/" + std::to_string(rec.pid) + "/cmdline");
  EXPECT_EQ(cmdline.find("p \"w\" d"), std::string::npos);

  ::testing::internal::CaptureStdout();
  mytool.StopProxyHelper(rec);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Process terminated successfully.\n");
  EXPECT_EQ(::waitpid(rec.pid, nullptr, WNOHANG), -1);  // already reaped: no zombie
  EXPECT_EQ(errno, ECHILD);
}

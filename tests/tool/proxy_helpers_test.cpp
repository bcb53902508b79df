#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

TEST(ProxyText, ParsingSaysWhetherThereIsALogin) {
  struct Case {
    const char* in;
    bool parsed;
    ProxyText out;
  };
  const Case cases[] = {
      {"1.2.3.4|80|bob|pw", true, {"1.2.3.4", "80", "bob", "pw", true}},
      {"1.2.3.4|80| |ignored", true, {"1.2.3.4", "80", "", "", false}},
      {"1.2.3.4|80||pw", true, {"1.2.3.4", "80", "", "pw", true}},  // an empty user is a login
      {"1.2.3.4|80|  |pw", true, {"1.2.3.4", "80", "  ", "pw", true}},
      {"[2001:db8::1]|80| | ", true, {"2001:db8::1", "80", "", "", false}},
      {"::1|80|u|p|more", true, {"::1", "80", "u", "p", true}},
      {"1.2.3.4|80|u|", false, {}},
  };
  for (const auto& c : cases) {
    const auto got = Tool::ParseProxyText(c.in);
    ASSERT_EQ(got.has_value(), c.parsed) << c.in;
    if (!got) continue;
    EXPECT_EQ(got->host, c.out.host) << c.in;
    EXPECT_EQ(got->port, c.out.port) << c.in;
    EXPECT_EQ(got->user, c.out.user) << c.in;
    EXPECT_EQ(got->pass, c.out.pass) << c.in;
    EXPECT_EQ(got->has_credentials, c.out.has_credentials) << c.in;
  }
}

class ProxyHelperTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.processes = &processes;
  }
  platform::sim::SimProcesses processes;
};

using Env = std::vector<std::pair<std::string, std::string>>;

TEST_F(ProxyHelperTest, CommandLineCarriesNoCredentials) {
  struct Case {
    const char* proxy;
    const char* scheme;
    const char* port;
    Fields args;
    Env env;
    Fields unset_env;
  };
  const Fields none = {"QUDO_USER", "QUDO_PASS"};
  const Case cases[] = {
      {"1.2.3.4|8080|bob|secret",
       "http",
       "9400",
       {"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:8080"},
       {{"QUDO_USER", "bob"}, {"QUDO_PASS", "secret"}},
       {}},
      {"1.2.3.4|1080| |ignored",
       "socks5",
       "9402",
       {"-L", "socks5://127.0.0.1:9402", "-F", "socks5://1.2.3.4:1080"},
       {},
       none},
      {"h|1|u:s@x|p@s:s|extra",
       "socks5",
       "9401",
       {"-L", "socks5://127.0.0.1:9401", "-F", "socks5://h:1"},
       {{"QUDO_USER", "u:s@x"}, {"QUDO_PASS", "p@s:s"}},
       {}},
      // An empty user with a password is a login: QUDO_USER is set, to "".
      {"h|1||pw",
       "http",
       "9403",
       {"-L", "http://127.0.0.1:9403", "-F", "http://h:1"},
       {{"QUDO_USER", ""}, {"QUDO_PASS", "pw"}},
       {}},
      {"::1|8080| | ", "http", "9404", {"-L", "http://127.0.0.1:9404", "-F", "http://[::1]:8080"}, {}, none},
      {"[2001:db8::7]|1080|u|p",
       "socks5",
       "9405",
       {"-L", "socks5://127.0.0.1:9405", "-F", "socks5://[2001:db8::7]:1080"},
       {{"QUDO_USER", "u"}, {"QUDO_PASS", "p"}},
       {}},
  };
  for (const auto& c : cases) {
    const auto rec = mytool.StartProxyHelper(c.proxy, c.scheme, c.port);
    ASSERT_NE(rec.pid, 0) << c.proxy;
    const auto& req = processes.All().at(rec.pid).request;
    EXPECT_EQ(req.executable, (app_dir / "qudo").string());
    EXPECT_EQ(req.working_dir, app_dir.string());
    EXPECT_EQ(req.args, c.args) << c.proxy;
    EXPECT_EQ(req.env, c.env) << c.proxy;
    EXPECT_EQ(req.unset_env, c.unset_env) << c.proxy;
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

// What the forwarder cannot carry is said before anything starts; what it can, starts.
TEST_F(ProxyHelperTest, ProxiesTheForwarderCannotCarryAreRefusedWithAMessage) {
  const std::string u255(255, 'u'), u256(256, 'u');
  const std::string kHost = "代理格式错误: 地址无效！";
  const std::string kPort = "代理格式错误: 端口须为1到65535的数字！";
  const std::string kHttpUser = "代理格式错误: HTTP代理的用户名不能含有冒号(:)！";
  const std::string kSocksUser = "代理格式错误: SOCKS5代理的用户名须为1到255字节！";
  const std::string kSocksPass = "代理格式错误: SOCKS5代理的密码须为1到255字节！";
  struct Case {
    std::string proxy;
    const char* scheme;
    std::string message;  // "" when it starts
  };
  const Case cases[] = {
      {"h|1|us:er|p", "http", kHttpUser},
      {"h|1|us:er|p", "socks5", ""},
      {"h|1| |p", "http", ""},
      {"h|1||p", "http", ""},
      {"h|1||p", "socks5", kSocksUser},
      {"h|1|u||", "socks5", kSocksPass},
      {"h|1|u||", "http", ""},
      {"h|1|" + u255 + "|" + u255, "socks5", ""},
      {"h|1|" + u256 + "|p", "socks5", kSocksUser},
      {"h|1|u|" + u256, "socks5", kSocksPass},
      {"h|1| | ", "socks5", ""},
      {"h|0| | ", "http", kPort},
      {"h|65535| | ", "http", ""},
      {"h|65536| | ", "http", kPort},
      {"h|80x| | ", "http", kPort},
      {"h||u|p", "http", kPort},
      {"|80| | ", "http", kHost},
      {"a b|80| | ", "http", kHost},
      {"u@h|80| | ", "http", kHost},
      {"h/x|80| | ", "http", kHost},
      {"1::2::3|80| | ", "http", kHost},
      {"fe80::1|80| | ", "http", ""},
  };
  for (const auto& c : cases) {
    boxes.Clear();
    const std::size_t started = processes.All().size();
    const auto rec = mytool.StartProxyHelper(c.proxy, c.scheme, "9400");
    if (c.message.empty()) {
      EXPECT_NE(rec.pid, 0) << c.proxy << " " << c.scheme;
      EXPECT_TRUE(boxes.Shown().empty()) << c.proxy << " " << c.scheme;
      continue;
    }
    EXPECT_EQ(rec.pid, 0) << c.proxy << " " << c.scheme;
    EXPECT_EQ(processes.All().size(), started) << c.proxy << " " << c.scheme;
    ASSERT_EQ(boxes.Shown().size(), 1u) << c.proxy << " " << c.scheme;
    EXPECT_EQ(boxes.Shown()[0].text, c.message) << c.proxy << " " << c.scheme;
    EXPECT_EQ(boxes.Shown()[0].caption, "提示");
    EXPECT_EQ(boxes.Shown()[0].flags, 48u);
  }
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
  EXPECT_TRUE(processes.All().at(running.pid).ended_in_background);  // the caller does not wait
  EXPECT_EQ(processes.BackgroundWaits(), 0);
}

// A forwarder that ends right after its start (a port taken, an address it refuses) is
// reported; one that keeps running, or is stopped by us, or ends later, is not.
TEST_F(ProxyHelperTest, AForwarderThatEndsAtOnceIsReported) {
  const auto ends = mytool.StartProxyHelper("h|1| | ", "http", "9400");
  const auto runs = mytool.StartProxyHelper("h|1| | ", "http", "9401");
  const auto stopped = mytool.StartProxyHelper("h|1| | ", "http", "9402");
  const auto late = mytool.StartProxyHelper("h|1| | ", "http", "9403");
  ::testing::internal::CaptureStdout();
  mytool.StopProxyHelper(stopped);
  ::testing::internal::GetCapturedStdout();
  processes.Exit(ends.pid, 2);
  EXPECT_TRUE(boxes.Shown().empty());  // nothing is said on the caller's thread
  dispatcher.RunFor(Tool::kForwarderStartPoll);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "代理启动失败: 本地端口9400的转发程序已退出！");
  EXPECT_EQ(boxes.Shown()[0].caption, "提示");
  EXPECT_EQ(boxes.Shown()[0].flags, 48u);

  dispatcher.RunFor(Tool::kForwarderStartWatch);
  processes.Exit(late.pid, 0);
  dispatcher.RunUntilEmpty();
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(processes.Running(), std::vector<int>{runs.pid});
}

TEST_F(ProxyHelperTest, StopAllEndsOnlyThisInstallationsForwardersAndWaitsForThem) {
  mytool.StartProxyHelper("h|1| | ", "http", "9400");
  mytool.StartProxyHelper("h|1| | ", "http", "9401");
  platform::SpawnRequest other;
  other.executable = "/usr/bin/other";
  const int other_pid = processes.Spawn(other).pid;
  EXPECT_EQ(mytool.StopAllProxyHelpers(), 2);
  EXPECT_EQ(processes.Running(), std::vector<int>{other_pid});
  EXPECT_EQ(processes.BackgroundWaits(), 1);  // the exit path returns when they are gone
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
  processes.WaitForBackgroundEnds();
  EXPECT_EQ(::waitpid(rec.pid, nullptr, WNOHANG), -1);  // already reaped: no zombie
  EXPECT_EQ(errno, ECHILD);
}

namespace {

// Waits until the helper has written its whole dump.
std::string DumpOf(const std::filesystem::path& dump) {
  for (int i = 0; i < 500 && ReadBytes(dump).find("leak:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadBytes(dump);
}

}  // namespace

// A login reaches the forwarder exactly as "QUDO_USER is set"; without one, nothing of ours
// or of our own environment does.
TEST_F(ToolTest, RealForwarderGetsTheLoginVariablesOnlyWithALogin) {
  platform::posix::PosixProcesses processes;
  mytool.services.processes = &processes;
  std::filesystem::copy_file(ARGV_DUMP_EXE, app_dir / "qudo");
  ::setenv("QUDO_USER", "inherited-user", 1);
  ::setenv("QUDO_PASS", "inherited-pass", 1);
  struct Case {
    const char* proxy;
    const char* variables;
  };
  const Case cases[] = {
      {"10.0.0.1|3128| |ignored", "QUDO_USER=(unset)\nQUDO_PASS=(unset)\n"},
      {"10.0.0.1|3128||pw", "QUDO_USER=\nQUDO_PASS=pw\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto dump = app_dir / ("dump" + std::to_string(n++) + ".txt");
    ::setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    const auto rec = mytool.StartProxyHelper(c.proxy, "http", "9406");
    ASSERT_NE(rec.pid, 0) << c.proxy;
    EXPECT_NE(DumpOf(dump).find(c.variables), std::string::npos) << c.proxy << "\n" << ReadBytes(dump);
    processes.Terminate(rec.pid);
  }
  ::unsetenv("QUDO_USER");
  ::unsetenv("QUDO_PASS");
}

// Stopping one forwarder does not wait for it on the caller's thread; the exit path does wait,
// and kills what does not end.
TEST_F(ToolTest, RealStopsWaitBesideTheCallerButTheExitWaitsForAll) {
  std::filesystem::copy_file(ARGV_DUMP_EXE, app_dir / "qudo");
  ::setenv("IGNORE_TERM", "1", 1);
  {
    // A grace period longer than any test: only our own kill below ends it.
    platform::posix::PosixProcesses processes(std::chrono::hours(1));
    mytool.services.processes = &processes;
    const auto dump = app_dir / "stubborn.txt";
    ::setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    const auto rec = mytool.StartProxyHelper("h|1| | ", "http", "9407");
    ASSERT_NE(rec.pid, 0);
    ASSERT_NE(DumpOf(dump).find("leak:"), std::string::npos);  // SIGTERM is ignored from here on
    ::testing::internal::CaptureStdout();
    mytool.StopProxyHelper(rec);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Process terminated successfully.\n");
    EXPECT_EQ(::kill(rec.pid, 0), 0);                    // returned while it still runs
    EXPECT_EQ(::waitpid(rec.pid, nullptr, WNOHANG), 0);  // and not reaped: still running
    ::kill(rec.pid, SIGKILL);
    processes.WaitForBackgroundEnds();
    EXPECT_EQ(::waitpid(rec.pid, nullptr, WNOHANG), -1);  // reaped beside us
    mytool.services.processes = nullptr;
  }
  {
    platform::posix::PosixProcesses processes(std::chrono::milliseconds(50));
    mytool.services.processes = &processes;
    std::vector<int> pids;
    for (const char* port : {"9408", "9409"}) {
      const auto dump = app_dir / (std::string("exit") + port + ".txt");
      ::setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
      pids.push_back(mytool.StartProxyHelper("h|1| | ", "http", port).pid);
      ASSERT_NE(DumpOf(dump).find("leak:"), std::string::npos);
    }
    EXPECT_EQ(mytool.StopAllProxyHelpers(), 2);
    for (int pid : pids) {
      EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << pid;  // killed and reaped before the return
      EXPECT_EQ(errno, ECHILD);
    }
    mytool.services.processes = nullptr;
  }
  ::unsetenv("IGNORE_TERM");
}

// The program starting its forwarder the way a profile's browser start does, with a real
// qudo and an upstream proxy that records what it is sent.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

#include "platform/posix/processes_posix.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"
#include "test_servers.h"
#include "tool/tool.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace ZorvWeb;

namespace {

unsigned short FreePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::string Base64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                  static_cast<int>(s.size()));
  return out;
}

// Sends one absolute-form request to the local forwarder; returns the whole answer.
std::string AskThrough(unsigned short port, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  for (int i = 0; i < 500; ++i) {  // until the forwarder listens
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) break;
    socket.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ec) return "";
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request), ec);
  std::string answer;
  char buf[4096];
  for (;;) {
    const std::size_t n = socket.read_some(asio::buffer(buf), ec);
    answer.append(buf, n);
    if (ec) break;
  }
  return answer;
}

// An HTTP "upstream proxy" on ::1 that answers one request and keeps its head.
class V6Upstream {
 public:
  V6Upstream() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("::1"), 0)) {
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      std::string head;
      asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
      {
        std::lock_guard lock(mu_);
        head_ = head.substr(0, head.find("\r\n"));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nvia6";
      asio::write(socket, asio::buffer(answer), ec);
    });
  }
  ~V6Upstream() {
    // A blocked accept does not see the acceptor closed: a connection that says nothing and
    // goes ends it, or the read of one that came.
    {
      boost::system::error_code ec;
      tcp::socket wake(io_);
      wake.connect(acceptor_.local_endpoint(), ec);
    }
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string RequestLine() {
    std::lock_guard lock(mu_);
    return head_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mu_;
  std::string head_;
};

// Waits until `pid`, a child nobody has reaped, has ended; false if it has not after a long time.
bool WaitEnded(int pid) {
  for (int i = 0; i < 2000; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Starts a program directly, not through the process backend: "not started by this run".
int SpawnPlain(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = exe;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

bool Running(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// A tool that starts real forwarders from `exe_dir` (the staged folder, with qudo beside the
// program, unless given) and shows its messages in a simulated box.
struct ForwarderTool {
  platform::posix::PosixProcesses processes;
  platform::sim::SimMessageBox boxes;
  Tool tool;
  explicit ForwarderTool(const std::string& exe_dir = ZORV_APP_DIR) {
    tool.services.processes = &processes;
    tool.services.message_box = &boxes;
    tool.SetExeDir(exe_dir);
  }
};

}  // namespace

// An empty user with a password is a login too: Basic auth sends ":password".
TEST(ForwarderStart, CredentialsReachTheUpstreamButNotTheProcessList) {
  struct Case {
    const char* user;
    const char* pass;
  };
  for (const Case& c : {Case{"us er", "p@ss:w"}, Case{"", "p@ss:w"}}) {
    SCOPED_TRACE(std::string("user \"") + c.user + "\"");
    qudo::testing::TestServers servers;
    ForwarderTool forwarders;
    Tool& tool = forwarders.tool;
    platform::sim::SimMessageBox& boxes = forwarders.boxes;

    const unsigned short local = FreePort();
    const std::string proxy =
        "127.0.0.1|" + std::to_string(servers.recording_proxy_port()) + "|" + c.user + "|" + c.pass;
    const auto record = tool.StartProxyHelper(proxy, "http", std::to_string(local));
    ASSERT_NE(record.pid, 0);
    const std::string answer = AskThrough(local, "http://127.0.0.1:" + std::to_string(servers.http_port()) + "/x");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The upstream asks for a login (407) before qudo sends one; the request then goes again.
    EXPECT_EQ(servers.RecordedAuthorizations(),
              (std::vector<std::string>{"", "Basic " + Base64(std::string(c.user) + ":" + c.pass)}));

    std::ifstream cmdline("/proc/" + std::to_string(record.pid) + "/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    EXPECT_EQ(args.find("p@ss"), std::string::npos);
    EXPECT_NE(args.find("-F"), std::string::npos);

    ::testing::internal::CaptureStdout();
    tool.StopProxyHelper(record);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Process terminated successfully.\n");
    forwarders.processes.WaitForBackgroundEnds();
    EXPECT_EQ(::waitpid(record.pid, nullptr, WNOHANG), -1);  // reaped
    EXPECT_TRUE(boxes.Shown().empty());
  }
}

TEST(ForwarderStart, AForwarderEndsWithTheProgramThatStartedIt) {
  // A middle process starts qudo and dies; qudo must follow it.
  const unsigned short local = FreePort();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(fds[0]);
    platform::posix::PosixProcesses processes;
    platform::SpawnRequest request;
    request.executable = std::string(ZORV_APP_DIR) + "/qudo";
    request.args = {"-L", "http://127.0.0.1:" + std::to_string(local), "-F", "http://127.0.0.1:9"};
    const auto started = processes.Spawn(request);
    const int pid = started.pid;
    [[maybe_unused]] auto n = ::write(fds[1], &pid, sizeof pid);
    std::_Exit(0);  // without ending the child
  }
  ::close(fds[1]);
  int qudo_pid = 0;
  ASSERT_EQ(::read(fds[0], &qudo_pid, sizeof qudo_pid), static_cast<ssize_t>(sizeof qudo_pid));
  ::close(fds[0]);
  ::waitpid(middle, nullptr, 0);
  ASSERT_GT(qudo_pid, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(qudo_pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "qudo outlived the program that started it";
}

TEST(ForwarderStart, AnIPv6UpstreamIsReachedThroughItsBracketedAddress) {
  qudo::testing::TestServers servers;
  V6Upstream upstream;
  ForwarderTool forwarders;
  Tool& tool = forwarders.tool;
  platform::sim::SimMessageBox& boxes = forwarders.boxes;

  const unsigned short local = FreePort();
  const auto record =
      tool.StartProxyHelper("::1|" + std::to_string(upstream.port()) + "| | ", "http", std::to_string(local));
  ASSERT_NE(record.pid, 0);
  const std::string target = "http://127.0.0.1:" + std::to_string(servers.http_port()) + "/v6";
  const std::string answer = AskThrough(local, target);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("via6"), std::string::npos) << answer;
  EXPECT_EQ(upstream.RequestLine(), "GET " + target + " HTTP/1.1");
  EXPECT_TRUE(boxes.Shown().empty());
  ::testing::internal::CaptureStdout();
  tool.StopProxyHelper(record);
  ::testing::internal::GetCapturedStdout();
}

// Its port is taken, so the forwarder ends right after its start: the user is told.
TEST(ForwarderStart, AForwarderThatEndsAtOnceIsReported) {
  asio::io_context io;
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string port = std::to_string(taken.local_endpoint().port());
  platform::sim::SimDispatcher dispatcher;
  ForwarderTool forwarders;
  Tool& tool = forwarders.tool;
  platform::sim::SimMessageBox& boxes = forwarders.boxes;
  tool.services.dispatcher = &dispatcher;

  const auto record = tool.StartProxyHelper("127.0.0.1|9| | ", "http", port);
  ASSERT_NE(record.pid, 0);
  ASSERT_TRUE(WaitEnded(record.pid));
  EXPECT_TRUE(boxes.Shown().empty());
  dispatcher.RunFor(Tool::kForwarderStartPoll);  // the first look after the start
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "代理启动失败: 本地端口" + port + "的转发程序已退出！");
  EXPECT_EQ(::waitpid(record.pid, nullptr, WNOHANG), -1);  // and it was reaped
}

// The real walk over the running processes: ours (started by this run, or by an earlier one
// from the same folder) end; a program of the same name elsewhere, and any other, do not.
TEST(ForwarderStart, StopAllEndsExactlyThisInstallationsForwarders) {
  char tmpl[] = "/tmp/zorv-stopall-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(tmpl);
  // An installation of its own, so that forwarders of tests running beside this one are safe.
  std::filesystem::create_directories(root / "app");
  std::filesystem::copy_file(std::string(ZORV_APP_DIR) + "/qudo", root / "app/qudo");
  std::filesystem::create_directories(root / "elsewhere");
  std::filesystem::copy_file("/bin/sleep", root / "elsewhere/qudo");

  ForwarderTool forwarders((root / "app").string());
  Tool& tool = forwarders.tool;

  // Two ports taken before either forwarder listens: a port asked for right after the first
  // forwarder started could be the very one it had not bound yet.
  const unsigned short ours_port = FreePort();
  unsigned short earlier_port = FreePort();
  while (earlier_port == ours_port) earlier_port = FreePort();
  const auto ours = tool.StartProxyHelper("127.0.0.1|9| | ", "http", std::to_string(ours_port));
  ASSERT_NE(ours.pid, 0);
  const int earlier =
      SpawnPlain((root / "app/qudo").string(),
                 {"-L", "http://127.0.0.1:" + std::to_string(earlier_port), "-F", "http://127.0.0.1:9"});
  const int same_name = SpawnPlain((root / "elsewhere/qudo").string(), {"600"});
  const int other = SpawnPlain("/bin/sleep", {"600"});
  ASSERT_GT(earlier, 0);
  ASSERT_GT(same_name, 0);
  ASSERT_GT(other, 0);
  // Until each runs its own program (after exec), /proc shows the test's.
  for (int pid : {earlier, same_name, other}) {
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
      if (!ec && exe.filename() != "forwarder_start_tests") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  EXPECT_EQ(tool.StopAllProxyHelpers(), 2);
  EXPECT_EQ(::waitpid(ours.pid, nullptr, WNOHANG), -1);  // ended and reaped before the return
  EXPECT_TRUE(WaitEnded(earlier));
  int status = 0;
  EXPECT_EQ(::waitpid(earlier, &status, 0), earlier);
  EXPECT_TRUE(Running(same_name));
  EXPECT_TRUE(Running(other));
  for (int pid : {same_name, other}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// The program starting its forwarder the way a profile's browser start does, with a real
// qudo and an upstream proxy that records what it is sent.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/processes_posix.h"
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

}  // namespace

TEST(ForwarderStart, CredentialsReachTheUpstreamButNotTheProcessList) {
  qudo::testing::TestServers servers;
  platform::posix::PosixProcesses processes;
  platform::sim::SimMessageBox boxes;
  Tool tool;
  tool.services.processes = &processes;
  tool.services.message_box = &boxes;
  tool.SetExeDir(ZORV_APP_DIR);  // the staged folder, with qudo beside the program

  const unsigned short local = FreePort();
  const std::string proxy = "127.0.0.1|" + std::to_string(servers.recording_proxy_port()) + "|us er|p@ss:w";
  const auto record = tool.StartProxyHelper(proxy, "http", std::to_string(local));
  ASSERT_NE(record.pid, 0);
  const std::string answer = AskThrough(local, "http://127.0.0.1:" + std::to_string(servers.http_port()) + "/x");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // The upstream asks for a login (407) before qudo sends one; the request then goes again.
  EXPECT_EQ(servers.RecordedAuthorizations(),
            (std::vector<std::string>{"", "Basic " + Base64("us er:p@ss:w")}));

  std::ifstream cmdline("/proc/" + std::to_string(record.pid) + "/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
  EXPECT_EQ(args.find("p@ss"), std::string::npos);
  EXPECT_NE(args.find("-F"), std::string::npos);

  ::testing::internal::CaptureStdout();
  tool.StopProxyHelper(record);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Process terminated successfully.\n");
  EXPECT_EQ(::waitpid(record.pid, nullptr, WNOHANG), -1);  // reaped
  EXPECT_TRUE(boxes.Shown().empty());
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

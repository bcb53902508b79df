// Throughput and added latency through qudo, against the same upstream proxy used directly and
// against a direct loopback connection. Upstreams: microsocks (socks5) and tinyproxy (http CONNECT).

#include <benchmark/benchmark.h>
#include <signal.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "child_process.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ZorvWeb::qudo::testing::ChildProcess;
using ZorvWeb::qudo::testing::FreeLoopbackPort;
using ZorvWeb::qudo::testing::WaitForListener;
using namespace std::chrono_literals;

enum Route { kDirect, kMicrosocks, kQudoSocks, kTinyproxy, kQudoHttp };
const char* kRouteNames[] = {"direct", "microsocks", "qudo+microsocks", "tinyproxy", "qudo+tinyproxy"};

// The far end: 'S' + 8-byte count streams that many bytes; 'E' echoes byte by byte.
void Serve(tcp::socket socket) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  char command = 0;
  asio::read(socket, asio::buffer(&command, 1), ec);
  if (ec) return;
  if (command == 'S') {
    uint64_t count = 0;
    asio::read(socket, asio::buffer(&count, sizeof count), ec);
    std::vector<char> chunk(256 * 1024, 'x');
    while (!ec && count > 0) {
      size_t n = std::min<uint64_t>(count, chunk.size());
      asio::write(socket, asio::buffer(chunk.data(), n), ec);
      count -= n;
    }
  } else {
    char byte = 0;
    while (!ec) {
      asio::read(socket, asio::buffer(&byte, 1), ec);
      if (!ec) asio::write(socket, asio::buffer(&byte, 1), ec);
    }
  }
}

struct Rig {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t server_port = acceptor.local_endpoint().port();
  std::filesystem::path dir;
  std::unique_ptr<ChildProcess> microsocks, tinyproxy, qudo_socks, qudo_http;
  uint16_t microsocks_port = 0, tinyproxy_port = 0, qudo_socks_port = 0, qudo_http_port = 0;

  static uint16_t QudoPort(ChildProcess& qudo) {
    auto line = qudo.ReadLine(30s);
    return line ? static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1))) : 0;
  }

  Rig() {
    std::thread([this] {
      for (;;) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        acceptor.accept(socket, ec);
        if (ec) return;
        std::thread(Serve, std::move(socket)).detach();
      }
    }).detach();
    char pattern[] = "/tmp/qudo-bench-XXXXXX";
    dir = mkdtemp(pattern);
    microsocks_port = FreeLoopbackPort();
    microsocks = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                 std::to_string(microsocks_port), "-u", "bob", "-P", "pw"});
    tinyproxy_port = FreeLoopbackPort();
    std::ofstream(dir / "tinyproxy.conf")
        << "Port " << tinyproxy_port
        << "\nListen 127.0.0.1\nMaxClients 100\nLogLevel Warning\nBasicAuth bob pw\n";
    tinyproxy = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()});
    WaitForListener(microsocks_port, 30s);
    WaitForListener(tinyproxy_port, 30s);
    std::map<std::string, std::optional<std::string>> env{
        {"QUDO_USER", "bob"}, {"QUDO_PASS", "pw"}, {"ZORV_LOG", "qudo:warning"}};
    std::string qudo = std::string(ZORV_APP_DIR) + "/qudo";
    qudo_socks = std::make_unique<ChildProcess>(
        std::vector<std::string>{qudo, "-L", "socks5://127.0.0.1:0", "-F",
                                 "socks5://127.0.0.1:" + std::to_string(microsocks_port)},
        env);
    qudo_http = std::make_unique<ChildProcess>(
        std::vector<std::string>{qudo, "-L", "http://127.0.0.1:0", "-F",
                                 "http://127.0.0.1:" + std::to_string(tinyproxy_port)},
        env);
    qudo_socks_port = QudoPort(*qudo_socks);
    qudo_http_port = QudoPort(*qudo_http);
  }

  ~Rig() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // A connection to the far end along the route, handshakes done.
  tcp::socket Open(Route route) {
    tcp::socket socket(io);
    uint16_t port = server_port;
    if (route == kMicrosocks) port = microsocks_port;
    if (route == kQudoSocks) port = qudo_socks_port;
    if (route == kTinyproxy) port = tinyproxy_port;
    if (route == kQudoHttp) port = qudo_http_port;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    if (route == kMicrosocks || route == kQudoSocks) {
      bool auth = route == kMicrosocks;
      std::vector<uint8_t> greeting{5, 1, static_cast<uint8_t>(auth ? 2 : 0)};
      asio::write(socket, asio::buffer(greeting));
      uint8_t choice[2];
      asio::read(socket, asio::buffer(choice));
      if (auth) {
        std::vector<uint8_t> creds{1, 3, 'b', 'o', 'b', 2, 'p', 'w'};
        asio::write(socket, asio::buffer(creds));
        asio::read(socket, asio::buffer(choice));
      }
      std::vector<uint8_t> request{5,
                                   1,
                                   0,
                                   1,
                                   127,
                                   0,
                                   0,
                                   1,
                                   static_cast<uint8_t>(server_port >> 8),
                                   static_cast<uint8_t>(server_port & 0xff)};
      asio::write(socket, asio::buffer(request));
      uint8_t reply[10];
      asio::read(socket, asio::buffer(reply));
      if (reply[1] != 0) {
        throw std::runtime_error("socks refused: " + std::to_string(reply[1]) + " " + qudo_socks->Stderr());
      }
    } else if (route == kTinyproxy || route == kQudoHttp) {
      std::string request = "CONNECT 127.0.0.1:" + std::to_string(server_port) + " HTTP/1.1\r\n";
      if (route == kTinyproxy) request += "Proxy-Authorization: Basic Ym9iOnB3\r\n";
      request += "\r\n";
      asio::write(socket, asio::buffer(request));
      std::string head;
      asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
      if (head.find(" 200") == std::string::npos) throw std::runtime_error("CONNECT refused");
    }
    return socket;
  }
};

Rig& GetRig() {
  static Rig rig;
  return rig;
}

void BM_Throughput(benchmark::State& state) {
  auto route = static_cast<Route>(state.range(0));
  state.SetLabel(kRouteNames[route]);
  const uint64_t size = 64ull * 1024 * 1024;
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    auto socket = GetRig().Open(route);
    char command = 'S';
    asio::write(socket, asio::buffer(&command, 1));
    asio::write(socket, asio::buffer(&size, sizeof size));
    uint64_t got = 0;
    while (got < size) got += socket.read_some(asio::buffer(buffer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_RoundTrip(benchmark::State& state) {
  auto route = static_cast<Route>(state.range(0));
  state.SetLabel(kRouteNames[route]);
  auto socket = GetRig().Open(route);
  char byte = 'E';
  asio::write(socket, asio::buffer(&byte, 1));
  for (auto _ : state) {
    asio::write(socket, asio::buffer(&byte, 1));
    asio::read(socket, asio::buffer(&byte, 1));
  }
}

void BM_ConnectAndFirstByte(benchmark::State& state) {
  auto route = static_cast<Route>(state.range(0));
  state.SetLabel(kRouteNames[route]);
  for (auto _ : state) {
    auto socket = GetRig().Open(route);
    char byte = 'E';
    asio::write(socket, asio::buffer(&byte, 1));
    asio::write(socket, asio::buffer(&byte, 1));
    asio::read(socket, asio::buffer(&byte, 1));
  }
}

BENCHMARK(BM_Throughput)->DenseRange(kDirect, kQudoHttp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTrip)->DenseRange(kDirect, kQudoHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
// A fixed count: microsocks stalls here after about a thousand quick connections of its own.
BENCHMARK(BM_ConnectAndFirstByte)
    ->DenseRange(kDirect, kQudoHttp)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// qudo against what a user would run instead, on loopback: the upstream proxy alone (tinyproxy
// for http, with Basic auth; microsocks for socks5, with user/password), and socat as a minimal
// relay in the place qudo takes. Every case measures the project and its anchor interleaved in
// the same run and prints both and their ratio as counters:
//   throughput (MB/s, ratio = qudo / upstream alone, goal >= 0.9),
//   added latency per request on a kept-alive tunnel (ratio = qudo's added / socat's added),
//   memory per idle tunnel (ratio = qudo's / the upstream's own) and after the tunnels close,
//   connection setup (ratio = qudo / upstream alone).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ZorvWeb::qudo::testing::ChildProcess;
using ZorvWeb::qudo::testing::FreeLoopbackPort;
using ZorvWeb::qudo::testing::WaitForListener;
using namespace std::chrono_literals;

constexpr size_t kChunk = 256 * 1024;

// How a client reaches the far end. Each kind has its upstream alone, socat in front of the
// upstream, and qudo in front of the upstream.
enum Kind { kConnect, kSocks, kForward };
enum Via { kUpstream, kSocat, kQudo };
const char* kViaNames[] = {"upstream alone", "socat in front", "qudo in front"};
const char* kKindNames[] = {"http CONNECT via tinyproxy", "socks5 via microsocks", "http forward via tinyproxy"};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- the far end ----------------------------------------------------------------------------
// Raw commands (tunnels): 'S' + 8-byte count: sends that many bytes; 'U' + 8-byte count: reads
// that many, answers "k"; 'E': echoes byte by byte; 'H': holds the connection until it closes.
// HTTP (forward mode): GET /get/N answers N bytes; POST /post reads its body, answers "ok".

void ReadAll(tcp::socket& socket, uint64_t count, boost::system::error_code& ec) {
  std::vector<char> chunk(kChunk);
  while (!ec && count > 0) {
    count -= socket.read_some(asio::buffer(chunk.data(), std::min<uint64_t>(count, chunk.size())), ec);
  }
}

void WriteCount(tcp::socket& socket, uint64_t count, boost::system::error_code& ec) {
  std::vector<char> chunk(kChunk, 'x');
  while (!ec && count > 0) {
    size_t n = std::min<uint64_t>(count, chunk.size());
    asio::write(socket, asio::buffer(chunk.data(), n), ec);
    count -= n;
  }
}

uint64_t NumberAfter(const std::string& text, const std::string& key) {
  auto at = text.find(key);
  if (at == std::string::npos) return 0;
  uint64_t value = 0;
  std::from_chars(text.data() + at + key.size(), text.data() + text.size(), value);
  return value;
}

void ServeHttp(tcp::socket& socket, std::string head, boost::system::error_code& ec) {
  asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  if (ec) return;
  size_t end = head.find("\r\n\r\n") + 4;
  uint64_t buffered = head.size() - end;
  if (head.rfind("POST", 0) == 0) {
    uint64_t length = NumberAfter(head, "Content-Length: ");
    ReadAll(socket, length - std::min(length, buffered), ec);
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    asio::write(socket, asio::buffer(answer), ec);
  } else {
    uint64_t length = NumberAfter(head, "/get/");
    std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(answer), ec);
    WriteCount(socket, length, ec);
  }
  socket.shutdown(tcp::socket::shutdown_send, ec);
  char byte;
  socket.read_some(asio::buffer(&byte, 1), ec);  // until the client goes
}

void Serve(tcp::socket socket) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  char command = 0;
  asio::read(socket, asio::buffer(&command, 1), ec);
  if (ec) return;
  uint64_t count = 0;
  switch (command) {
    case 'S':
      asio::read(socket, asio::buffer(&count, sizeof count), ec);
      WriteCount(socket, count, ec);
      break;
    case 'U':
      asio::read(socket, asio::buffer(&count, sizeof count), ec);
      ReadAll(socket, count, ec);
      if (!ec) asio::write(socket, asio::buffer("k", 1), ec);
      break;
    case 'E':
      while (!ec) {
        asio::read(socket, asio::buffer(&command, 1), ec);
        if (!ec) asio::write(socket, asio::buffer(&command, 1), ec);
      }
      break;
    case 'H':
      while (!ec) socket.read_some(asio::buffer(&command, 1), ec);
      break;
    default:
      ServeHttp(socket, std::string(1, command), ec);
      break;
  }
}

// ---- processes ------------------------------------------------------------------------------

size_t RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    auto digits = line.find_first_of("0123456789");
    size_t kb = 0;
    if (digits != std::string::npos) std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    return kb;
  }
  return 0;
}

// User and system CPU time of a process, all its threads (and reaped children), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime, stime, cutime, cstime are fields 14 to 17.
  for (int i = 3; i <= 17 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process's own user and system CPU time, all threads, in seconds.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

// Every connection of a case needs a descriptor or two in each process; the children inherit this.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

struct Rig {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  uint16_t far_port = acceptor.local_endpoint().port();
  std::filesystem::path dir;
  std::unique_ptr<ChildProcess> tinyproxy, microsocks, socat_http, socat_socks, qudo_http, qudo_socks;
  uint16_t tinyproxy_port = 0, microsocks_port = 0, socat_http_port = 0, socat_socks_port = 0;
  uint16_t qudo_http_port = 0, qudo_socks_port = 0;

  static uint16_t QudoPort(ChildProcess& qudo) {
    auto line = qudo.ReadLine(30s);
    return line ? static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1))) : 0;
  }

  Rig() {
    RaiseDescriptorLimit();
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
    tinyproxy = StartTinyproxy(tinyproxy_port);
    microsocks = StartMicrosocks(microsocks_port);
    socat_http = StartSocat(tinyproxy_port, socat_http_port);
    socat_socks = StartSocat(microsocks_port, socat_socks_port);
    qudo_socks = StartQudo("socks5", microsocks_port, qudo_socks_port);
    qudo_http = StartQudo("http", tinyproxy_port, qudo_http_port);
    // The first request teaches qudo that tinyproxy wants a login; later uploads then go with it.
    Forward(kQudo, false, 1);
  }

  ~Rig() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::unique_ptr<ChildProcess> StartTinyproxy(uint16_t& port) {
    port = FreeLoopbackPort();
    auto config = dir / ("tinyproxy-" + std::to_string(port) + ".conf");
    std::ofstream(config) << "Port " << port
                          << "\nListen 127.0.0.1\nTimeout 600\nMaxClients 4000\nLogLevel Warning\nBasicAuth bob pw\n";
    auto tinyproxy =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config.string()});
    WaitForListener(port, 30s);
    return tinyproxy;
  }

  // microsocks logs a line for every connection and has no option to keep quiet; a log pipe that
  // nobody reads fills after about a thousand connections and then stops it, so its log goes
  // nowhere.
  std::unique_ptr<ChildProcess> StartMicrosocks(uint16_t& port) {
    port = FreeLoopbackPort();
    auto microsocks = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c",
        "exec /usr/bin/microsocks -i 127.0.0.1 -p " + std::to_string(port) + " -u bob -P pw 2>/dev/null"});
    WaitForListener(port, 30s);
    return microsocks;
  }

  // The credentials go in the environment, as the program passes them.
  std::unique_ptr<ChildProcess> StartQudo(const std::string& scheme, uint16_t upstream, uint16_t& port) {
    std::map<std::string, std::optional<std::string>> env{
        {"QUDO_USER", "bob"}, {"QUDO_PASS", "pw"}, {"ZORV_LOG", "qudo:warning"}};
    auto qudo = std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(ZORV_APP_DIR) + "/qudo", "-L", scheme + "://127.0.0.1:0", "-F",
                                 scheme + "://127.0.0.1:" + std::to_string(upstream)},
        env);
    port = QudoPort(*qudo);
    return qudo;
  }

  // socat listens with a backlog of 5 by default: with hundreds of streams connecting at once the
  // rest were dropped and retried seconds later, which made it crawl (under 1 MB/s) and break.
  std::unique_ptr<ChildProcess> StartSocat(uint16_t upstream, uint16_t& port) {
    port = FreeLoopbackPort();
    auto socat = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/socat",
        "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay,backlog=1024",
        "TCP4:127.0.0.1:" + std::to_string(upstream) + ",nodelay"});
    WaitForListener(port, 30s);
    return socat;
  }

  pid_t UpstreamPid(Kind kind) const { return kind == kSocks ? microsocks->Pid() : tinyproxy->Pid(); }
  pid_t QudoPid(Kind kind) const { return kind == kSocks ? qudo_socks->Pid() : qudo_http->Pid(); }

  uint16_t Port(Kind kind, Via via) const {
    if (kind == kSocks) return via == kUpstream ? microsocks_port : via == kSocat ? socat_socks_port : qudo_socks_port;
    return via == kUpstream ? tinyproxy_port : via == kSocat ? socat_http_port : qudo_http_port;
  }

  tcp::socket Connect(uint16_t port) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    return socket;
  }

  // A tunnel to the far end (CONNECT or SOCKS5), handshakes done. Credentials go to the upstream
  // unless qudo is in front of it (qudo brings its own).
  tcp::socket Open(Kind kind, Via via) { return OpenAt(kind, Port(kind, via), via != kQudo); }

  tcp::socket OpenAt(Kind kind, uint16_t port, bool login) {
    auto socket = Connect(port);
    if (kind == kSocks) {
      std::vector<uint8_t> greeting{5, 1, static_cast<uint8_t>(login ? 2 : 0)};
      asio::write(socket, asio::buffer(greeting));
      uint8_t choice[2];
      asio::read(socket, asio::buffer(choice));
      if (login) {
        std::vector<uint8_t> creds{1, 3, 'b', 'o', 'b', 2, 'p', 'w'};
        asio::write(socket, asio::buffer(creds));
        asio::read(socket, asio::buffer(choice));
      }
      std::vector<uint8_t> request{
          5, 1, 0, 1, 127, 0, 0, 1, static_cast<uint8_t>(far_port >> 8), static_cast<uint8_t>(far_port & 0xff)};
      asio::write(socket, asio::buffer(request));
      uint8_t reply[10];
      asio::read(socket, asio::buffer(reply));
      if (reply[1] != 0) {
        throw std::runtime_error("socks5 refused with " + std::to_string(reply[1]));
      }
    } else {
      std::string request = "CONNECT 127.0.0.1:" + std::to_string(far_port) + " HTTP/1.1\r\n";
      if (login) request += "Proxy-Authorization: Basic Ym9iOnB3\r\n";
      request += "\r\n";
      asio::write(socket, asio::buffer(request));
      std::string head;
      asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
      if (head.find(" 200") == std::string::npos) throw std::runtime_error("CONNECT refused: " + head);
    }
    return socket;
  }

  // One download (or upload) of `size` bytes through a tunnel, from the connect to the last byte.
  Clock::duration Tunnel(Kind kind, Via via, bool upload, uint64_t size) {
    auto start = Clock::now();
    auto socket = Open(kind, via);
    char command = upload ? 'U' : 'S';
    asio::write(socket, asio::buffer(&command, 1));
    asio::write(socket, asio::buffer(&size, sizeof size));
    boost::system::error_code ec;
    if (upload) {
      WriteCount(socket, size, ec);
      asio::read(socket, asio::buffer(&command, 1), ec);
    } else {
      ReadAll(socket, size, ec);
    }
    if (ec) throw std::runtime_error(std::string(kKindNames[kind]) + ": transfer broken off: " + ec.message());
    return Clock::now() - start;
  }

  // One plain-HTTP request through the proxy (absolute-form), a GET of `size` bytes or a POST of a
  // `size`-byte body, until its answer has arrived whole.
  Clock::duration Forward(Via via, bool upload, uint64_t size) {
    auto start = Clock::now();
    auto socket = Connect(Port(kForward, via));
    std::string target = "http://127.0.0.1:" + std::to_string(far_port);
    std::string request = upload ? "POST " + target + "/post HTTP/1.1\r\nContent-Length: " + std::to_string(size)
                                 : "GET " + target + "/get/" + std::to_string(size) + " HTTP/1.1";
    request += "\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (via != kQudo) request += "Proxy-Authorization: Basic Ym9iOnB3\r\n";
    request += "\r\n";
    asio::write(socket, asio::buffer(request));
    boost::system::error_code ec;
    if (upload) WriteCount(socket, size, ec);
    std::string head;
    asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    if (ec || head.find(" 200") == std::string::npos) {
      throw std::runtime_error("forward request refused: " + head + ec.message());
    }
    uint64_t length = NumberAfter(head, "Content-Length: ");
    uint64_t buffered = head.size() - (head.find("\r\n\r\n") + 4);
    ReadAll(socket, length - std::min(length, buffered), ec);
    if (ec) throw std::runtime_error("forward answer broken off: " + ec.message());
    return Clock::now() - start;
  }
};

Rig& GetRig() {
  static Rig rig;
  return rig;
}

void SetRatio(benchmark::State& state, const char* project, double project_value, const char* anchor,
              double anchor_value) {
  state.counters[project] = project_value;
  state.counters[anchor] = anchor_value;
  state.counters["ratio"] = anchor_value > 0 ? project_value / anchor_value : 0;
}

// ---- throughput -----------------------------------------------------------------------------

// One stream: args kind, upload (0: GET, 1: POST).
void BM_Throughput(benchmark::State& state) {
  auto kind = static_cast<Kind>(state.range(0));
  const bool upload = state.range(1) != 0;
  state.SetLabel(std::string(kKindNames[kind]) + (upload ? ", POST" : ", GET"));
  const uint64_t size = 512ull << 20;
  auto& rig = GetRig();
  Clock::duration project{}, anchor{};
  double qudo_cpu = 0, upstream_cpu = 0, upstream_behind_qudo_cpu = 0;
  int turn = 0;
  for (auto _ : state) {
    // Interleaved, the order changing every time, so both meet the same machine.
    for (Via via : turn++ % 2 ? std::array{kQudo, kUpstream} : std::array{kUpstream, kQudo}) {
      pid_t pid = via == kQudo ? rig.QudoPid(kind) : rig.UpstreamPid(kind);
      double cpu = CpuSeconds(pid);
      double upstream_before = CpuSeconds(rig.UpstreamPid(kind));
      auto took = kind == kForward ? rig.Forward(via, upload, size) : rig.Tunnel(kind, via, upload, size);
      (via == kQudo ? qudo_cpu : upstream_cpu) += CpuSeconds(pid) - cpu;
      if (via == kQudo) upstream_behind_qudo_cpu += CpuSeconds(rig.UpstreamPid(kind)) - upstream_before;
      (via == kQudo ? project : anchor) += took;
    }
  }
  double bytes = static_cast<double>(size) * static_cast<double>(state.iterations()) / 1e6;
  SetRatio(state, "qudo_MB/s", bytes / Seconds(project), "upstream_MB/s", bytes / Seconds(anchor));
  // What each costs per GB moved, which the machine's other load does not change.
  state.counters["qudo_cpu_s/GB"] = qudo_cpu / bytes * 1e3;
  state.counters["upstream_cpu_s/GB"] = upstream_cpu / bytes * 1e3;
  // The upstream's own cost while qudo feeds it: above its cost alone, qudo's way of writing to
  // it is what slows the chain.
  state.counters["upstream_behind_qudo_cpu_s/GB"] = upstream_behind_qudo_cpu / bytes * 1e3;
}

// Many streams at once, one client thread each: args kind, streams.
void BM_Parallel(benchmark::State& state) {
  auto kind = static_cast<Kind>(state.range(0));
  const int streams = static_cast<int>(state.range(1));
  state.SetLabel(std::string(kKindNames[kind]) + ", " + std::to_string(streams) + " streams");
  // 4 GiB in all: at 5 GB/s, 1 GiB lasted a fifth of a second, too short to measure steadily.
  const uint64_t size = (4096ull << 20) / static_cast<uint64_t>(streams);
  auto& rig = GetRig();
  double seconds[3] = {};
  // CPU-seconds per case: qudo, the upstream, and this process (the clients and the far end).
  double qudo_cpu = 0, upstream_cpu[3] = {}, rig_cpu[3] = {};
  double socat_failures = 0;
  int turn = 0;
  for (auto _ : state) {
    std::array<Via, 3> order = turn++ % 2 ? std::array{kQudo, kSocat, kUpstream} : std::array{kUpstream, kSocat, kQudo};
    for (Via via : order) {
      std::vector<std::thread> threads;
      std::mutex mutex;
      std::string failure;
      const double qudo_before = CpuSeconds(rig.QudoPid(kind));
      const double upstream_before = CpuSeconds(rig.UpstreamPid(kind));
      const double rig_before = OwnCpuSeconds();
      auto start = Clock::now();
      for (int i = 0; i < streams; ++i) {
        threads.emplace_back([&] {
          try {
            rig.Tunnel(kind, via, false, size);
          } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            if (failure.empty()) failure = std::string(kViaNames[via]) + ": " + e.what();
          }
        });
      }
      for (auto& thread : threads) thread.join();
      seconds[via] += Seconds(Clock::now() - start);
      if (via == kQudo) qudo_cpu += CpuSeconds(rig.QudoPid(kind)) - qudo_before;
      upstream_cpu[via] += CpuSeconds(rig.UpstreamPid(kind)) - upstream_before;
      rig_cpu[via] += OwnCpuSeconds() - rig_before;
      // socat forking for hundreds of streams at once on a busy machine sometimes drops one; it is
      // only the reference relay here, so that is counted rather than ending the case.
      if (!failure.empty() && via == kSocat) {
        socat_failures += 1;
      } else if (!failure.empty()) {
        state.SkipWithError(("a stream broke off, " + failure).c_str());
      }
    }
  }
  double bytes = static_cast<double>(size) * streams * static_cast<double>(state.iterations()) / 1e6;
  SetRatio(state, "qudo_MB/s", bytes / seconds[kQudo], "upstream_MB/s", bytes / seconds[kUpstream]);
  state.counters["socat_MB/s"] = bytes / seconds[kSocat];
  state.counters["socat_ratio"] = seconds[kUpstream] / seconds[kSocat];
  state.counters["socat_broken_runs"] = socat_failures;
  // Where the cores go: on a machine whose cores are all busy, what qudo spends is taken from the
  // upstream and the clients, so the ratio follows the chain's CPU per GB.
  const double gb = bytes / 1e3;
  state.counters["qudo_cpu_s/GB"] = qudo_cpu / gb;
  state.counters["upstream_cpu_s/GB"] = upstream_cpu[kUpstream] / gb;
  state.counters["upstream_behind_qudo_cpu_s/GB"] = upstream_cpu[kQudo] / gb;
  state.counters["rig_cpu_s/GB"] = rig_cpu[kUpstream] / gb;
  state.counters["rig_behind_qudo_cpu_s/GB"] = rig_cpu[kQudo] / gb;
  state.counters["cores_busy_alone"] = (upstream_cpu[kUpstream] + rig_cpu[kUpstream]) / seconds[kUpstream];
  state.counters["cores_busy_with_qudo"] = (qudo_cpu + upstream_cpu[kQudo] + rig_cpu[kQudo]) / seconds[kQudo];
}

// ---- latency --------------------------------------------------------------------------------

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Round trips of one byte on kept-alive tunnels: the upstream alone, socat in front of it, and qudo
// in front of it, taking turns. What each relay adds is its median less the
// upstream's. args: kind.
void BM_AddedLatency(benchmark::State& state) {
  auto kind = static_cast<Kind>(state.range(0));
  state.SetLabel(kKindNames[kind]);
  auto& rig = GetRig();
  std::array<std::optional<tcp::socket>, 3> sockets;
  for (Via via : {kUpstream, kSocat, kQudo}) {
    sockets[via].emplace(rig.Open(kind, via));
    char byte = 'E';
    asio::write(*sockets[via], asio::buffer(&byte, 1));
  }
  std::array<std::vector<double>, 3> samples;
  for (auto _ : state) {
    // One round trip on each in turn, the order rotating, so that all three meet the same load.
    for (int i = 0; i < 3000; ++i) {
      for (int v = 0; v < 3; ++v) {
        Via via = static_cast<Via>((v + i) % 3);
        auto& socket = *sockets[via];
        char byte = 'e';
        auto start = Clock::now();
        asio::write(socket, asio::buffer(&byte, 1));
        asio::read(socket, asio::buffer(&byte, 1));
        samples[via].push_back(Seconds(Clock::now() - start) * 1e6);
      }
    }
  }
  double upstream = Median(samples[kUpstream]);
  double socat = Median(samples[kSocat]) - upstream;
  double qudo = Median(samples[kQudo]) - upstream;
  state.counters["upstream_us"] = upstream;
  SetRatio(state, "qudo_added_us", qudo, "socat_added_us", socat);
}

// ---- memory ---------------------------------------------------------------------------------

// Opens `count` idle tunnels to `port` and returns what the process `pid` grew by, in KB per tunnel.
double KbPerTunnel(Kind kind, uint16_t port, bool login, pid_t pid, int count, std::vector<tcp::socket>& tunnels) {
  auto& rig = GetRig();
  size_t before = RssKb(pid);
  for (int i = 0; i < count; ++i) {
    tunnels.push_back(rig.OpenAt(kind, port, login));
    char hold = 'H';
    asio::write(tunnels.back(), asio::buffer(&hold, 1));
  }
  std::this_thread::sleep_for(200ms);  // the last bytes reach the far end
  return (static_cast<double>(RssKb(pid)) - static_cast<double>(before)) / count;
}

// Until the process has closed its side of every tunnel.
void WaitForDescriptors(pid_t pid, size_t at_most) {
  auto deadline = Clock::now() + 20s;
  while (OpenDescriptors(pid) > at_most && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);
}

// A few tunnels opened and closed, so that what every process sets up once is there.
void WarmUp(Kind kind, uint16_t port, bool login) {
  for (int i = 0; i < 8; ++i) GetRig().OpenAt(kind, port, login);
}

// 1,000 idle tunnels straight to a fresh upstream, then through a fresh qudo in front of it; then
// qudo's memory once they have closed, against what it had before. args: kind.
void BM_IdleTunnels(benchmark::State& state) {
  auto kind = static_cast<Kind>(state.range(0));
  state.SetLabel(kKindNames[kind]);
  constexpr int kTunnels = 1000;
  auto& rig = GetRig();
  double upstream = 0, qudo = 0, base_mb = 0, peak_mb = 0, after_mb = 0;
  for (auto _ : state) {
    uint16_t upstream_port = 0;
    auto upstream_process = kind == kSocks ? rig.StartMicrosocks(upstream_port) : rig.StartTinyproxy(upstream_port);
    pid_t upstream_pid = upstream_process->Pid();
    WarmUp(kind, upstream_port, true);
    size_t upstream_fds = OpenDescriptors(upstream_pid);
    {
      std::vector<tcp::socket> tunnels;
      upstream += KbPerTunnel(kind, upstream_port, true, upstream_pid, kTunnels, tunnels);
    }
    WaitForDescriptors(upstream_pid, upstream_fds + 2);
    uint16_t qudo_port = 0;
    auto qudo_process = rig.StartQudo(kind == kSocks ? "socks5" : "http", upstream_port, qudo_port);
    pid_t pid = qudo_process->Pid();
    WarmUp(kind, qudo_port, false);
    WaitForDescriptors(pid, 0);
    size_t base_fds = OpenDescriptors(pid);
    size_t base = RssKb(pid);
    {
      std::vector<tcp::socket> tunnels;
      qudo += KbPerTunnel(kind, qudo_port, false, pid, kTunnels, tunnels);
      peak_mb += static_cast<double>(RssKb(pid)) / 1024;
    }
    WaitForDescriptors(pid, base_fds + 2);
    base_mb += static_cast<double>(base) / 1024;
    after_mb += static_cast<double>(RssKb(pid)) / 1024;
  }
  double n = static_cast<double>(state.iterations());
  SetRatio(state, "qudo_KB/tunnel", qudo / n, "upstream_KB/tunnel", upstream / n);
  state.counters["qudo_before_MB"] = base_mb / n;
  state.counters["qudo_1000_open_MB"] = peak_mb / n;
  state.counters["qudo_after_close_MB"] = after_mb / n;
}

// ---- connection setup ----------------------------------------------------------------------

// A new tunnel and its first echoed byte, the upstream alone against qudo in front of it, taking
// turns. args: kind.
void BM_ConnectAndFirstByte(benchmark::State& state) {
  auto kind = static_cast<Kind>(state.range(0));
  state.SetLabel(kKindNames[kind]);
  auto& rig = GetRig();
  std::array<std::vector<double>, 3> samples;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      for (Via via : i % 2 ? std::array{kQudo, kUpstream} : std::array{kUpstream, kQudo}) {
        auto start = Clock::now();
        auto socket = rig.Open(kind, via);
        char byte = 'E';
        asio::write(socket, asio::buffer(&byte, 1));
        asio::write(socket, asio::buffer(&byte, 1));
        asio::read(socket, asio::buffer(&byte, 1));
        samples[via].push_back(Seconds(Clock::now() - start) * 1e6);
      }
    }
  }
  SetRatio(state, "qudo_us", Median(samples[kQudo]), "upstream_us", Median(samples[kUpstream]));
}

void Kinds(benchmark::internal::Benchmark* b, std::vector<Kind> kinds, std::vector<int64_t> second) {
  for (Kind kind : kinds) {
    for (int64_t arg : second) b->Args({kind, arg});
  }
}

BENCHMARK(BM_Throughput)
    ->Apply([](auto* b) { Kinds(b, {kConnect, kSocks, kForward}, {0, 1}); })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Parallel)
    ->Apply([](auto* b) { Kinds(b, {kConnect, kSocks}, {16, 256}); })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AddedLatency)->DenseRange(kConnect, kSocks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTunnels)->DenseRange(kConnect, kSocks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectAndFirstByte)->DenseRange(kConnect, kSocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

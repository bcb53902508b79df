// Proxy texts and the forwarder processes. The forwarder gets its credentials in its
// environment, never on its command line, where every local user could read them.

#include <boost/asio/ip/address_v6.hpp>
#include <cstdio>
#include <cstring>

#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "tool/proxy_work.h"
#include "tool/tool.h"

namespace ZorvWeb {

std::vector<std::string> Tool::Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

std::vector<std::string> Tool::SplitLines(const std::string& text) {
  std::vector<std::string> out = Split(text, '\n');
  for (auto& line : out) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  }
  return out;
}

std::vector<std::string> Tool::SplitWide(const std::string& text) { return Split(text, '|'); }

std::string Tool::ToLowerUtf8(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Tool::NormalizeProxyText(const std::string& proxy) {
  // Only a text without "|" is in the colon form; a colon inside a field (a password) stays.
  if (proxy.find('|') != std::string::npos) return proxy;
  const auto fields = Split(proxy, ':');
  if (fields.size() == 2) return fields[0] + "|" + fields[1] + "|" + " " + "|" + " ";
  return proxy;
}

std::optional<ProxyText> Tool::ParseProxyText(const std::string& proxy) {
  const auto fields = Split(proxy, '|');
  if (fields.size() < 4) return std::nullopt;
  ProxyText out;
  out.host = fields[0];
  // "[2001:db8::1]" is taken as the address inside.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']' &&
      out.host.find(':') != std::string::npos) {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  out.port = fields[1];
  out.has_credentials = fields[2] != " ";
  if (out.has_credentials) {
    out.user = fields[2];
    out.pass = fields[3];
  }
  return out;
}

namespace {

bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(text);
  return value >= 1 && value <= 65535;
}

// A name or an address the forwarder can put into its upstream address and connect to.
bool IsHost(const std::string& host) {
  if (host.empty()) return false;
  for (const unsigned char c : host) {
    if (c <= ' ' || c == 0x7f || std::strchr("/?#@[]", c) != nullptr) return false;
  }
  if (host.find(':') == std::string::npos) return true;
  boost::system::error_code ec;
  boost::asio::ip::make_address_v6(host, ec);
  return !ec;
}

}  // namespace

std::string Tool::ProxyTextProblem(const ProxyText& proxy, const std::string& scheme) {
  if (!IsHost(proxy.host)) return "代理格式错误: 地址无效！";
  if (!IsPort(proxy.port)) return "代理格式错误: 端口须为1到65535的数字！";
  if (!proxy.has_credentials) return {};
  if (scheme == "http" && proxy.user.find(':') != std::string::npos) {
    // Basic authentication joins user and password with ":", so a user cannot hold one.
    return "代理格式错误: HTTP代理的用户名不能含有冒号(:)！";
  }
  if (scheme == "socks5") {
    // The SOCKS5 login carries each of them in 1 to 255 bytes.
    if (proxy.user.empty() || proxy.user.size() > 255)
      return "代理格式错误: SOCKS5代理的用户名须为1到255字节！";
    if (proxy.pass.empty() || proxy.pass.size() > 255)
      return "代理格式错误: SOCKS5代理的密码须为1到255字节！";
  }
  return {};
}

std::string Tool::ForwarderUpstream(const ProxyText& proxy, const std::string& scheme) {
  const bool v6 = proxy.host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + proxy.host + "]" : proxy.host) + ":" + proxy.port;
}

ProcessRecord Tool::StartProxyHelper(const std::string& proxy, const std::string& scheme,
                                     const std::string& localPort) {
  const auto parsed = ParseProxyText(proxy);
  if (!parsed) {
    ShowMessageBox("代理格式错误: 需要4个以上字段(ip|port|user|pass！", "提示", platform::kMbIconWarning);
    return {};
  }
  if (const std::string problem = ProxyTextProblem(*parsed, scheme); !problem.empty()) {
    ShowMessageBox(problem, "提示", platform::kMbIconWarning);
    return {};
  }
  platform::SpawnRequest request;
  request.executable = ProxyHelperPath();
  request.args = {"-L", scheme + "://127.0.0.1:" + localPort, "-F", ForwarderUpstream(*parsed, scheme)};
  request.working_dir = GetExeDir();
  // The forwarder takes a login exactly when QUDO_USER is set, even to "": set only then, and
  // never let one inherited from our own environment through.
  if (parsed->has_credentials) {
    request.env = {{"QUDO_USER", parsed->user}, {"QUDO_PASS", parsed->pass}};
  } else {
    request.unset_env = {"QUDO_USER", "QUDO_PASS"};
  }
  if (!services.processes) return {};
  const auto result = services.processes->Spawn(request);
  if (result.pid == 0) {
    std::printf("Failed to start 3proxy: Error code = %d\n", result.error);
    std::fflush(stdout);
    return {};
  }
  if (services.dispatcher) {
    Work().watched_forwarders.insert(result.pid);
    WatchForwarderStart(result.pid, localPort, static_cast<int>(kForwarderStartWatch / kForwarderStartPoll));
  }
  return {result.pid};
}

void Tool::WatchForwarderStart(int pid, const std::string& localPort, int polls_left) {
  std::weak_ptr<ProxyWork> work = proxy_work_;
  services.dispatcher->PostAfter(kForwarderStartPoll, [this, work, pid, localPort, polls_left] {
    const auto alive = work.lock();
    if (!alive || !alive->watched_forwarders.count(pid) || !services.processes) return;
    if (services.processes->ExitCode(pid)) {
      alive->watched_forwarders.erase(pid);
      ShowMessageBox("代理启动失败: 本地端口" + localPort + "的转发程序已退出！", "提示",
                     platform::kMbIconWarning);
      return;
    }
    if (polls_left <= 1) {
      alive->watched_forwarders.erase(pid);
      return;
    }
    WatchForwarderStart(pid, localPort, polls_left - 1);
  });
}

void Tool::StopProxyHelper(const ProcessRecord& record) {
  if (record.pid == 0 || !services.processes) return;
  if (proxy_work_) proxy_work_->watched_forwarders.erase(record.pid);
  if (const auto code = services.processes->ExitCode(record.pid)) {
    std::printf("Process already exited. Exit code: %d\n", *code);
  } else if (services.processes->TerminateInBackground(record.pid)) {
    std::printf("Process terminated successfully.\n");
  } else {
    std::printf("TerminateProcess failed. Error: %d\n", 3);  // no such process of ours
  }
  std::fflush(stdout);
}

int Tool::AskProxyHelpersToEnd() {
  if (proxy_work_) proxy_work_->watched_forwarders.clear();
  return services.processes ? services.processes->TerminateAllOf(ProxyHelperPath()) : 0;
}

int Tool::StopAllProxyHelpers() {
  const int asked = AskProxyHelpersToEnd();
  if (services.processes) services.processes->WaitForBackgroundEnds();
  return asked;
}

void Tool::StopAllProxyHelpers(std::function<void(int asked)> done) {
  const int asked = AskProxyHelpersToEnd();
  if (!services.processes || !services.dispatcher) {
    if (services.processes) services.processes->WaitForBackgroundEnds();
    if (done) done(asked);
    return;
  }
  platform::Processes* processes = services.processes;
  Work().RunBeside(
      *services.dispatcher, [processes] { processes->WaitForBackgroundEnds(); },
      [done = std::move(done), asked] {
        if (done) done(asked);
      });
}

}  // namespace ZorvWeb

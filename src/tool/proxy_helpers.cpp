// Proxy texts and the forwarder processes. The forwarder gets its credentials in its
// environment, never on its command line, where every local user could read them.

#include <cctype>
#include <cstdio>

#include "platform/message_box.h"
#include "platform/processes.h"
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

ProcessRecord Tool::StartProxyHelper(const std::string& proxy, const std::string& scheme,
                                     const std::string& localPort) {
  const auto fields = Split(proxy, '|');
  if (fields.size() < 4) {
    ShowMessageBox("代理格式错误: 需要4个以上字段(ip|port|user|pass！", "提示", platform::kMbIconWarning);
    return {};
  }
  const std::string dir = GetExeDir();
  platform::SpawnRequest request;
  request.executable = ProxyHelperPath();
  request.args = {"-L", scheme + "://127.0.0.1:" + localPort, "-F", scheme + "://" + fields[0] + ":" + fields[1]};
  request.working_dir = dir;
  // Always set, so a value inherited from our own environment can never leak in.
  const bool credentials = fields[2] != " ";
  request.env = {{"QUDO_USER", credentials ? fields[2] : ""}, {"QUDO_PASS", credentials ? fields[3] : ""}};
  if (!services.processes) return {};
  const auto result = services.processes->Spawn(request);
  if (result.pid == 0) {
    std::printf("Failed to start 3proxy: Error code = %d\n", result.error);
    std::fflush(stdout);
    return {};
  }
  return {result.pid};
}

void Tool::StopProxyHelper(const ProcessRecord& record) {
  if (record.pid == 0 || !services.processes) return;
  if (const auto code = services.processes->ExitCode(record.pid)) {
    std::printf("Process already exited. Exit code: %d\n", *code);
  } else if (services.processes->Terminate(record.pid)) {
    std::printf("Process terminated successfully.\n");
  } else {
    std::printf("TerminateProcess failed. Error: %d\n", 3);  // no such process of ours
  }
  std::fflush(stdout);
}

int Tool::StopAllProxyHelpers() {
  return services.processes ? services.processes->TerminateAllOf(ProxyHelperPath()) : 0;
}

}  // namespace ZorvWeb

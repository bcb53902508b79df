#pragma once
// The processes of this machine as /proc lists them at one moment: id, parent, state, name.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ZorvWeb::testing {

struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  char state = 0;
  std::string name;
};

inline std::vector<ProcessEntry> ProcessTable() {
  std::vector<ProcessEntry> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;  // the process ended while it was read
    }
    // The name stands in parentheses and may hold blanks and parentheses itself.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    ProcessEntry e;
    e.pid = std::stoi(pid);
    e.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    rest >> e.state >> e.ppid;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace ZorvWeb::testing

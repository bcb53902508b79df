// Task script text -> command map.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "automation/open_window_zdh.h"
#include "automation/utf8_text.h"

namespace ZorvWeb {
namespace {

constexpr std::int32_t kDefaultN = 3;

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads N the way std::stoi does: leading white space of the C locale skipped, an optional
// sign, decimal digits up to the first other character. No digits, or a value outside 32 bits,
// gives 3. Written out because stoi throws, depends on the locale, and its range check differs
// between platforms where long is 32 or 64 bits.
std::int32_t ReadN(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMagnitudeLimit = std::int64_t{1} << 31;  // |INT32_MIN|
  std::int64_t magnitude = 0;
  bool any_digit = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    any_digit = true;
    magnitude = magnitude * 10 + (field[i] - '0');
    if (magnitude > kMagnitudeLimit) return kDefaultN;
  }
  if (!any_digit) return kDefaultN;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return kDefaultN;
  return static_cast<std::int32_t>(value);
}

std::string Trimmed(std::string_view part) {
  std::string s(part);
  OpenWindowZDH::TrimLine(s);
  return s;
}

// CMD | N | TEXT; TEXT runs to the end of the line and may hold further "|".
TaskCommand SplitLine(std::string_view line) {
  TaskCommand command;
  const std::size_t first = line.find('|');
  if (first == std::string_view::npos) {
    command.Cmd = Trimmed(line);
    return command;
  }
  command.Cmd = Trimmed(line.substr(0, first));
  const std::size_t second = line.find('|', first + 1);
  const std::size_t n_end = second == std::string_view::npos ? line.size() : second;
  command.N = ReadN(Trimmed(line.substr(first + 1, n_end - first - 1)));
  if (second != std::string_view::npos) command.Text = Trimmed(line.substr(second + 1));
  command.TextW = command.Text;
  return command;
}

}  // namespace

void OpenWindowZDH::TrimLine(std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

void OpenWindowZDH::ParseTaskScript(std::string_view script) {
  Commands.clear();
  const std::string text = ToValidUtf8(script);
  std::int32_t top_key = 0;
  std::int32_t child_key = 0;
  TaskCommandMap* open_block = nullptr;  // map nodes stay put when the map grows

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = text.find_first_not_of("\r\n", end);  // a run of CR and LF is one separator
    if (pos == std::string::npos) pos = text.size();

    TrimLine(line);
    if (line.empty() || line[0] == '#') continue;  // takes no key, leaves a block open

    TaskCommand command = SplitLine(line);
    if (command.Cmd == "L") {
      TaskCommand& placed = Commands[top_key++] = std::move(command);
      open_block = &placed.Children;
      child_key = 0;
    } else if (open_block != nullptr && !command.Cmd.empty() && command.Cmd[0] == 'L') {
      (*open_block)[child_key++] = std::move(command);
    } else {
      open_block = nullptr;
      Commands[top_key++] = std::move(command);
    }
  }
}

}  // namespace ZorvWeb

#pragma once
// One parsed line of a task script, and the map of numbered commands it lives in.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ZorvWeb {

struct TaskCommand;

// Keys are 0, 1, 2 ... in the order of the commands (top level, or within one L block).
using TaskCommandMap = std::unordered_map<std::int32_t, TaskCommand>;

struct TaskCommand {
  std::string Cmd;     // the command name, case as written
  std::int32_t N = 3;  // seconds to wait, jump target or step budget
  std::string Text;    // the third field, which may itself hold "|"
  // The text as the page receives it, made once at parse time. The page layer speaks UTF-8,
  // so this is Text, which the parser has already made valid UTF-8.
  std::string TextW;
  TaskCommandMap Children;  // the children of an "L"; empty for every other command
};

}  // namespace ZorvWeb

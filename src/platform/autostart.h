#pragma once
// Starting the program with the user's desktop session.

#include <string>

namespace ZorvWeb::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Any thread. On: the session starts `executable` at login; off: it no longer does (an entry
  // that is not there is no error). False when the entry could not be written or removed.
  virtual bool Set(bool on, const std::string& executable) = 0;
  virtual bool IsSet() const = 0;
};

// The text of the XDG autostart entry "ZorvWeb.desktop" that starts `executable`, its path
// quoted and escaped so that blanks, quotes, backslashes and "%" reach the program as they are.
std::string AutostartEntryText(const std::string& executable);
// The Exec value alone, as the entry holds it.
std::string AutostartExecValue(const std::string& executable);

}  // namespace ZorvWeb::platform

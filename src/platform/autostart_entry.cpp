#include "platform/autostart.h"

namespace ZorvWeb::platform {

std::string AutostartExecValue(const std::string& executable) {
  // Inside a quoted Exec argument, ", `, $ and \ take a backslash; then the general rule for
  // string values doubles every backslash once more, and "%" is a field code unless doubled.
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '%': value += "%%"; break;
      default: value.push_back(c);
    }
  }
  return value;
}

std::string AutostartEntryText(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ZorvWeb\n"
         "Exec=" +
         AutostartExecValue(executable) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace ZorvWeb::platform

#pragma once
// Logging by category. ZORV_LOG=debug (all) or ZORV_LOG=http:debug,webview:info sets levels;
// the default is warnings and errors. Secrets never go in here.

#include <string_view>

namespace ZorvWeb::platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

bool LogEnabled(std::string_view category, LogLevel level);
void Log(std::string_view category, LogLevel level, std::string_view message);

inline void LogInfo(std::string_view c, std::string_view m) { Log(c, LogLevel::Info, m); }
inline void LogWarning(std::string_view c, std::string_view m) { Log(c, LogLevel::Warning, m); }
inline void LogError(std::string_view c, std::string_view m) { Log(c, LogLevel::Error, m); }
inline void LogDebug(std::string_view c, std::string_view m) { Log(c, LogLevel::Debug, m); }

}  // namespace ZorvWeb::platform

#pragma once
// For the companion programs: end with the program that started them, so that no forwarder
// or service outlives it. The starter puts its pid into ZORV_PARENT_PID.

namespace ZorvWeb::platform::posix {

inline constexpr const char* kParentPidVariable = "ZORV_PARENT_PID";

// Asks for SIGTERM when the starter goes; exits at once when it is already gone.
void EndWithParent();

}  // namespace ZorvWeb::platform::posix

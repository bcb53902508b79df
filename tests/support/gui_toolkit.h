#pragma once
// GTK for a gui test. The test's main has already waited for its display to answer, so one
// attempt decides; a failure says why instead of crashing in the first widget.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_toolkit.h"

namespace ZorvWeb::testing {

inline ::testing::AssertionResult InitToolkitForTest() {
  std::string problem;
  if (platform::gtk::InitToolkit(&problem)) return ::testing::AssertionSuccess();
  const char* display = std::getenv("DISPLAY");
  return ::testing::AssertionFailure() << "GTK cannot start on the display " << (display ? display : "(none)")
                                       << ": " << problem;
}

}  // namespace ZorvWeb::testing

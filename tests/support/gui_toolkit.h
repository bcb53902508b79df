#pragma once
// GTK for a gui test: a display that was just started may take a moment to answer, so the
// toolkit is asked a few times before the test fails.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gtk/gtk_toolkit.h"

namespace ZorvWeb::testing {

inline bool InitToolkitForTest() {
  for (int i = 0; i < 50; ++i) {
    if (platform::gtk::InitToolkit()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "GTK cannot open the display %s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
  return false;
}

}  // namespace ZorvWeb::testing

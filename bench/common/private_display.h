#pragma once
// A benchmark's own Xvfb display with GTK started on it, and a temporary folder beside it.

#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/gtk/gtk_toolkit.h"
#include "support/xvfb.h"

namespace ZorvWeb::bench {

// Returns the new temporary folder (named after `prefix`); throws when no display comes up.
inline std::filesystem::path StartPrivateDisplay(testing::Xvfb& xvfb, const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  const std::filesystem::path temp = pattern;
  if (!xvfb.Start(temp / "xvfb.log")) throw std::runtime_error("no display: " + xvfb.Problem());
  ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("GTK_A11Y", "none", 1);
  std::string problem;
  if (!platform::gtk::InitToolkit(&problem)) throw std::runtime_error(problem);
  return temp;
}

// Runs the main loop until `done` holds; throws after `bound`.
inline void RunLoopUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Wakes the loop now and then, so that the bound is seen on a quiet display too.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      g_source_remove(tick);
      throw std::runtime_error("timeout");
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
}

}  // namespace ZorvWeb::bench

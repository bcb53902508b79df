#pragma once
// The program's start and its orderly exit. The main window joins here once it exists; until
// then the program runs headless: it holds the lock, loads its data and waits to be told to quit.

#include <functional>
#include <memory>

#include "tool/data_autosave.h"

namespace ZorvWeb {

class App {
 public:
  // Quits the loop the program runs on; called once the exit has finished.
  explicit App(std::function<void()> quit_loop) : quit_loop_(std::move(quit_loop)) {}

  // False when this copy must not go on (another copy runs); the caller then ends at once.
  bool OnLaunched();
  // The orderly exit every way of ending takes: saves the data file, then quits the loop.
  void ExitApp();
  // Whether the first copy can be pointed at: it has finished starting.
  bool Started() const { return started_; }
  // A second copy asked this one to show itself.
  void ShowMainWindow();

 private:
  std::function<void()> quit_loop_;
  std::unique_ptr<DataAutosave> autosave_;
  bool started_ = false;
  bool exiting_ = false;
};

}  // namespace ZorvWeb

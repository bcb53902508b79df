#pragma once
// The program's start and its orderly exit. With a display the main window is made here and
// takes over both; headless the program holds the lock, loads its data and waits to be told
// to quit.

#include <functional>
#include <memory>

#include "tool/data_autosave.h"

namespace ZorvWeb {

class MainWindow;

class App {
 public:
  // Quits the loop the program runs on; called once the exit has finished.
  explicit App(std::function<void()> quit_loop) : quit_loop_(std::move(quit_loop)) {}
  ~App();

  // Makes the main window once this copy is the one to run; without it the program runs
  // headless.
  void SetWindowFactory(std::function<MainWindow*()> factory) { window_factory_ = std::move(factory); }

  // False when this copy must not go on (another copy runs); the caller then ends at once.
  bool OnLaunched();
  // The orderly exit every way of ending takes: saves the data file, then quits the loop.
  void ExitApp();
  // Whether the first copy can be pointed at: it has finished starting.
  bool Started() const { return started_; }
  // A second copy asked this one to show itself.
  void ShowMainWindow();

 private:
  void Load();

  std::function<void()> quit_loop_;
  std::function<MainWindow*()> window_factory_;
  MainWindow* window_ = nullptr;
  std::unique_ptr<DataAutosave> autosave_;
  bool started_ = false;
  bool exiting_ = false;
};

}  // namespace ZorvWeb

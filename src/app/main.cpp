// zorvweb: chooses the real backends and runs the program. With a display it runs on GTK;
// without one (a server, a test) it runs headless on a Boost.Asio loop.

#include <glib-unix.h>

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/gtk/gtk_main_window.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_file_picker.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_message_box.h"
#include "platform/gtk/gtk_toolkit.h"
#include "platform/log.h"
#include "platform/posix/asio_dispatcher.h"
#include "platform/posix/console_message_box.h"
#include "platform/posix/instance_lock_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/shell_posix.h"
#include "tool/tool.h"

namespace {

using namespace ZorvWeb;

// An ending signal that comes during start-up, before the loop's own handlers are in place,
// is kept here and taken once they are, so it still leads to the orderly exit.
volatile std::sig_atomic_t early_signal = 0;

void KeepEarlySignal(int) { early_signal = 1; }

void CatchEarlySignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, KeepEarlySignal);
}

// Called once the loop's handlers replaced the early ones.
void TakeEarlySignal(platform::Dispatcher& dispatcher, App& app) {
  if (early_signal) dispatcher.Post([&app] { app.ExitApp(); });
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Everything but the loop, shared by both ways of running.
int RunProgram(platform::Dispatcher& dispatcher, platform::MessageBox& message_box, platform::FilePicker* picker,
               const std::function<void()>& quit_loop, const std::function<void(App&)>& run_loop,
               const std::function<void(App&)>& prepare = {}) {
  platform::posix::PosixInstanceLock instance_lock(dispatcher);
  platform::posix::PosixProcesses processes;
  platform::posix::PosixShell shell;
  mytool.services = {&dispatcher, &message_box, picker, &instance_lock, &processes, &shell};
  mytool.settings = Settings::Load(mytool.GetExeDir());

  App app(quit_loop);
  if (prepare) prepare(app);
  if (!app.OnLaunched()) return 0;
  instance_lock.Serve([&app] { return app.Started(); }, [&app] { app.ShowMainWindow(); });
  run_loop(app);
  mytool.EndProxyWork();  // no fetch may post to the dispatcher once it is gone
  mytool.services = {};
  return 0;
}

gboolean OnSignal(gpointer data) {
  static_cast<App*>(data)->ExitApp();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  CatchEarlySignals();
  std::string display_problem;
  const bool windows = HasDisplay() && platform::gtk::InitToolkit(&display_problem);
  if (!windows && !display_problem.empty()) {
    platform::LogWarning("app", display_problem + "; running without windows");
  }
  if (windows) {
    // Outlives the launcher, whose end stops the browsers' threads from posting to it.
    platform::gtk::GtkDispatcher dispatcher;
    platform::gtk::GtkMessageBox message_box(dispatcher);
    platform::gtk::GtkFilePicker picker;
    platform::gtk::GtkDialogs dialogs(dispatcher);
    // The pages are drawn inside our own window, so the browsers always run headless.
    auto config = platform::chromium::ChromiumConfig::FromEnvironment();
    if (!config) {
      platform::LogError("app", "the browser settings are wrong: " + config.ErrorText());
    }
    platform::chromium::ChromiumConfig chromium = config ? config.Value() : platform::chromium::ChromiumConfig{};
    chromium.headless = platform::chromium::HeadlessMode::On;
    platform::chromium::ChromiumLauncher launcher(dispatcher, chromium);
    std::unique_ptr<gtkapp::GtkMainWindow> main_window;
    const auto prepare = [&](App& app) {
      mytool.services.dialogs = &dialogs;
      app.SetWindowFactory([&] {
        main_window = std::make_unique<gtkapp::GtkMainWindow>(mytool, launcher, *mytool.services.processes,
                                                              *mytool.services.shell,
                                                              [&dispatcher] { dispatcher.Quit(); });
        return &main_window->main();
      });
    };
    const int code = RunProgram(dispatcher, message_box, &picker, [&dispatcher] { dispatcher.Quit(); },
                      [&dispatcher, &main_window](App& app) {
                        // SIGTERM, SIGINT and SIGHUP (the terminal or session went away) take
                        // the same orderly exit as the tray menu's quit.
                        g_unix_signal_add(SIGTERM, OnSignal, &app);
                        g_unix_signal_add(SIGINT, OnSignal, &app);
                        g_unix_signal_add(SIGHUP, OnSignal, &app);
                        // A display that goes away (a logout) takes the same exit, then ends.
                        platform::gtk::OnDisplayLost([&app] { app.ExitApp(); });
                        TakeEarlySignal(dispatcher, app);
                        platform::LogInfo("app", "running with windows");
                        dispatcher.Run();
                        main_window.reset();  // its controls and views go while the services live
                      },
                      prepare);
    return code;
  }
  platform::posix::AsioDispatcher dispatcher;
  platform::posix::ConsoleMessageBox message_box;
  return RunProgram(dispatcher, message_box, nullptr, [&dispatcher] { dispatcher.Quit(); },
                    [&dispatcher](App& app) {
                      boost::asio::signal_set signals(dispatcher.Context(), SIGTERM, SIGINT, SIGHUP);
                      signals.async_wait([&app](const boost::system::error_code& ec, int) {
                        if (!ec) app.ExitApp();
                      });
                      TakeEarlySignal(dispatcher, app);
                      platform::LogInfo("app", "running headless");
                      dispatcher.Run();
                    });
}

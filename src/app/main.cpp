// zorvweb: chooses the real backends and runs the program.

#include <boost/asio/signal_set.hpp>
#include <csignal>

#include "app/app.h"
#include "platform/posix/asio_dispatcher.h"
#include "platform/posix/console_message_box.h"
#include "platform/posix/instance_lock_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/shell_posix.h"
#include "tool/tool.h"

int main() {
  using namespace ZorvWeb;
  platform::posix::AsioDispatcher dispatcher;
  platform::posix::ConsoleMessageBox message_box;
  platform::posix::PosixInstanceLock instance_lock(dispatcher);
  platform::posix::PosixProcesses processes;
  platform::posix::PosixShell shell;

  mytool.services = {&dispatcher, &message_box, nullptr, &instance_lock, &processes, &shell};
  mytool.settings = Settings::Load(mytool.GetExeDir());

  App app([&dispatcher] { dispatcher.Quit(); });
  if (!app.OnLaunched()) return 0;

  instance_lock.Serve([&app] { return app.Started(); }, [&app] { app.ShowMainWindow(); });

  // SIGTERM and SIGINT take the same orderly exit as the tray menu's quit.
  boost::asio::signal_set signals(dispatcher.Context(), SIGTERM, SIGINT);
  signals.async_wait([&app](const boost::system::error_code& ec, int) {
    if (!ec) app.ExitApp();
  });
  dispatcher.Run();
  return 0;
}

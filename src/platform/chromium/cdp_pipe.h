#pragma once
// The DevTools pipe of one browser. Messages are read, split and parsed on the dispatcher
// thread when it can watch the descriptor (large ones on a parser thread, order kept), else
// on a reader thread that hands them over. A message is written on the sender's thread when
// the pipe has room for it, and otherwise by a writer thread, so a slow browser never blocks
// the UI thread. Nothing reaches the handlers once the pipe object is gone.

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>

#include "platform/chromium/cdp_framing.h"
#include "platform/dispatcher.h"

namespace ZorvWeb::platform::chromium {

class CdpPipe {
 public:
  struct Handlers {
    std::function<void(boost::json::value)> on_message;  // dispatcher thread
    // A message that did not parse, with what a scan of it could tell; dispatcher thread.
    std::function<void(CdpEnvelope)> on_unreadable;
    std::function<void()> on_closed;  // dispatcher thread, once
  };

  // Dispatcher thread. Takes ownership of both descriptors: `write_fd` reaches the browser's
  // fd 3, `read_fd` comes from its fd 4.
  CdpPipe(Dispatcher& dispatcher, int write_fd, int read_fd, Handlers handlers);
  // Dispatcher thread. Stops both threads and closes the descriptors.
  ~CdpPipe();
  CdpPipe(const CdpPipe&) = delete;
  CdpPipe& operator=(const CdpPipe&) = delete;

  // Any thread, never blocks. Writes one message, or queues what the pipe cannot take yet;
  // dropped once the pipe has failed or been closed.
  void Send(std::string json);
  // Any thread. Closes the writing side after what is queued; the browser then ends.
  void CloseWrite();

 public:
  struct State;  // shared with the helper threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ZorvWeb::platform::chromium
